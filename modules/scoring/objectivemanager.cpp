// The objective manager's metrics, objective list and score keepers.
#include "modules/scoring/objectivemanager.h"

#include "common/assert.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/scoring/objectives.h"

namespace {

const char* const kMetricNames[eNUM_GAME_METRICS] = {
    "TIME_ELAPSED",     "ROUNDS_FIRED",  "ROUNDS_HIT",    "DAMAGE_TO_ENEMY", "DAMAGE_TO_PLAYER", "ENEMY_KILLS",
    "ENEMY_DETECTIONS", "PLAYER_DEATHS", "PLAYER_SCORE", "",                "",
};

}  // namespace

const char* GetGameMetricName(int32_t metric) {
    return metric >= 0 && metric < eNUM_GAME_METRICS ? kMetricNames[metric] : nullptr;
}

// ---- lifecycle and clock ----

ObjectiveManager::ObjectiveManager() {
    m_Objectives.reserve(eMAX_OBJECTIVES);
    ResetAll();
}

ObjectiveManager::~ObjectiveManager() {
    SetTicking(false);
    for (ScoreKeeper*& head : m_keepers) {
        for (ScoreKeeper* pNode = head; pNode != nullptr;) {
            ScoreKeeper* pNext = pNode->m_NextSK;
            pNode->m_NextSK = nullptr;
            pNode = pNext;
        }
        head = nullptr;
    }
}

void ObjectiveManager::Start() {
    m_started = true;
    m_Active = true;
    SetTicking(true);
}

void ObjectiveManager::Stop() {
    SetTicking(false);
    m_Active = false;
}

void ObjectiveManager::SetTicking(bool tick) {
    if (tick == m_ticking) return;
    if (tick)
        LinkMsg(iMsgRunningTick, nullptr, EVENT_PRIORITY_DEFAULT);
    else
        UnLinkMsg(iMsgRunningTick);
    m_ticking = tick;
}

void ObjectiveManager::HandleEvents(const CMsg& msg) {
    if (msg.Id != GetMsgId(iMsgRunningTick)) return;
    // The debug widget can link the tick on its own; nothing counts between levels.
    ZU_CHECK(m_Active, );
    const float seconds = GetUnscaledDeltaSeconds();
    for (int32_t client = 0; client < eMAX_RECORDS; ++client) AddToMetric(eGM_TIME_ELAPSED, seconds, client);
}

// ---- metrics ----

void ObjectiveManager::AddToMetric(int32_t metric, float amount, int32_t client) {
    if (!m_Active) return;
    ZU_CHECK(metric > eGM_BOGUS && metric < eNUM_GAME_METRICS, );
    ZU_CHECK(client >= 0 && client < eMAX_RECORDS, );
    m_current[client][metric] += amount;
    ++m_writes;
    NotifyScoreKeepers(metric);
}

float ObjectiveManager::GetMetric(int32_t metric, int32_t client) const {
    ZU_CHECK(client >= 0 && client < eMAX_RECORDS, 0.0f);
    ZU_CHECK(metric >= 0 && metric < eNUM_GAME_METRICS, 0.0f);
    return m_current[client][metric];
}

float ObjectiveManager::GetMetricTotal(int32_t metric, int32_t client) const {
    ZU_CHECK(client >= 0 && client < eMAX_RECORDS, 0.0f);
    ZU_CHECK(metric >= 0 && metric < eNUM_GAME_METRICS, 0.0f);
    return m_banked[client][metric] + m_current[client][metric];
}

float ObjectiveManager::GetMetricTotalAllClients(int32_t metric) const {
    ZU_CHECK(metric >= 0 && metric < eNUM_GAME_METRICS, 0.0f);
    // Every client's clock runs alike: time counts once.
    if (metric == eGM_TIME_ELAPSED) return GetMetricTotal(metric, 0);
    float sum = 0.0f;
    for (int32_t client = 0; client < eMAX_RECORDS; ++client) sum += GetMetricTotal(metric, client);
    return sum;
}

float ObjectiveManager::GetMetricAllClients(int32_t metric) const {
    ZU_CHECK(metric >= 0 && metric < eNUM_GAME_METRICS, 0.0f);
    if (metric == eGM_TIME_ELAPSED) return m_current[0][metric];
    float sum = 0.0f;
    for (int32_t client = 0; client < eMAX_RECORDS; ++client) sum += m_current[client][metric];
    return sum;
}

float ObjectiveManager::GetMetricRatio(int32_t numerator, int32_t denominator, int32_t client) const {
    const float below = GetMetricTotal(denominator, client);
    return below == 0.0f ? -1.0f : GetMetricTotal(numerator, client) / below;
}

float ObjectiveManager::GetMetricRatioAllClients(int32_t numerator, int32_t denominator) const {
    const float below = GetMetricTotalAllClients(denominator);
    return below == 0.0f ? -1.0f : GetMetricTotalAllClients(numerator) / below;
}

void ObjectiveManager::BankMetrics() {
    for (int32_t client = 0; client < eMAX_RECORDS; ++client)
        for (int32_t metric = 0; metric < eNUM_GAME_METRICS; ++metric) m_banked[client][metric] += m_current[client][metric];
    ++m_writes;
    ClearMetrics();
}

void ObjectiveManager::ClearMetrics() {
    for (auto& values : m_current)
        for (float& value : values) value = 0.0f;
    ++m_writes;
    NotifyAllScoreKeepers();
}

void ObjectiveManager::ClearBankedMetrics() {
    for (auto& values : m_banked)
        for (float& value : values) value = 0.0f;
    ++m_writes;
}

// Inline in the walk, which runs it for every keeper of a metric on every change.
[[gnu::always_inline]] inline void ScoreKeeper::OnMetricChanged(float total) {
    ZU_CHECK(m_pParent, );
    ZU_CHECK(m_MetricType != eGM_BOGUS, );
    if (!m_pParent->IsActive()) {
        m_lastTotal = total;
        return;
    }
    // The growth is taken before the parent evaluates: an evaluation that
    // adds to this metric makes a nested walk, which must count only what
    // grew since, and must not find its total overwritten afterwards by this
    // older one (the growth would be counted twice).
    m_score += total - m_lastTotal;
    m_lastTotal = total;
    m_pParent->Evaluate();
}

void ObjectiveManager::NotifyScoreKeepers(int32_t metric) {
    ZU_CHECK(metric >= 0 && metric < eNUM_GAME_METRICS, );
    // The next link is taken before each call: a parent's evaluation may add
    // keepers (at the head, not visited) or add to metrics (a nested walk),
    // after which the total is read again.
    uint32_t seen = m_writes;
    float total = GetMetricTotalAllClients(metric);
    for (ScoreKeeper* pNode = m_keepers[metric]; pNode != nullptr;) {
        ScoreKeeper* pNext = pNode->m_NextSK;
        ZU_ASSERT(pNode->m_MetricType == metric);
        if (m_writes != seen) {
            seen = m_writes;
            total = GetMetricTotalAllClients(metric);
        }
        pNode->OnMetricChanged(total);
        pNode = pNext;
    }
}

void ObjectiveManager::NotifyAllScoreKeepers() {
    for (int32_t metric = 0; metric < eNUM_GAME_METRICS; ++metric) NotifyScoreKeepers(metric);
}

void ObjectiveManager::ResetAll() {
    ClearMetrics();
    ClearBankedMetrics();
    // By index: a reset's completion message may reach code that adds objectives.
    for (size_t index = 0; index < m_Objectives.size(); ++index) m_Objectives[index]->Reset();
    for (ScoreKeeper* head : m_keepers) {
        for (ScoreKeeper* pNode = head; pNode != nullptr;) {
            ScoreKeeper* pNext = pNode->m_NextSK;
            pNode->Reset();
            pNode = pNext;
        }
    }
    m_started = false;
}

void ObjectiveManager::ClearScore() {
    ResetAll();
    m_levelPlayed = false;
}

// ---- objectives ----

void ObjectiveManager::AddObjective(ObjectiveBase* pObj) {
    ZU_CHECK(pObj, );
    if (pObj->IsPlatinum()) {
        ZU_ASSERT(m_pPlatinum == 0);
        m_pPlatinum = pObj;
    }
    for (const ObjectiveBase* pEntry : m_Objectives)
        if (pEntry == pObj) return;
    // The list is always in order, so inserting after every objective of at
    // least the same priority is the stable sort, without a sort's buffer.
    auto at = m_Objectives.begin();
    while (at != m_Objectives.end() && (*at)->GetPriority() >= pObj->GetPriority()) ++at;
    m_Objectives.insert(at, pObj);
    ZU_ASSERT(m_Objectives.capacity() == eMAX_OBJECTIVES);
}

void ObjectiveManager::RemoveObjective(ObjectiveBase* pObj) {
    ZU_CHECK(pObj, );
    if (m_pPlatinum == pObj) m_pPlatinum = nullptr;
    for (auto at = m_Objectives.begin(); at != m_Objectives.end(); ++at) {
        if (*at == pObj) {
            m_Objectives.erase(at);
            return;
        }
    }
}

ObjectiveBase* ObjectiveManager::GetObjective(uint32_t index) const {
    ZU_CHECK(index < NumObjectives(), nullptr);
    return m_Objectives[index];
}

// ---- score keepers ----

void ObjectiveManager::AddScoreKeeper(ScoreKeeper* pScore, int32_t metric) {
    ZU_CHECK(pScore, );
    ZU_CHECK(metric >= 0 && metric < eNUM_GAME_METRICS, );
    ZU_CHECK(pScore->m_NextSK == 0, );
    pScore->m_NextSK = m_keepers[metric];
    m_keepers[metric] = pScore;
    ZU_ASSERT(pScore->m_NextSK == 0 || pScore->m_NextSK->m_MetricType == pScore->m_MetricType);
}

void ObjectiveManager::RemoveScoreKeeper(ScoreKeeper* pScore) {
    ZU_CHECK(pScore, );
    const int32_t metric = pScore->m_MetricType;
    ZU_CHECK(metric >= 0 && metric < eNUM_GAME_METRICS, );
    for (ScoreKeeper** pLink = &m_keepers[metric]; *pLink != nullptr; pLink = &(*pLink)->m_NextSK) {
        if (*pLink == pScore) {
            *pLink = pScore->m_NextSK;
            pScore->m_NextSK = nullptr;
            break;
        }
    }
    ZU_ASSERT(pScore->m_NextSK == 0);
}

ScoreKeeper::~ScoreKeeper() { SetMetric(eGM_BOGUS); }

void ScoreKeeper::SetParent(ObjectiveStatusInterface* parent) {
    ZU_CHECK(parent, );
    ZU_CHECK(m_pParent == 0, );
    m_pParent = parent;
}

void ScoreKeeper::SetMetric(int32_t metric) {
    // A metric from level data outside the table watches nothing.
    const bool known = metric >= 0 && metric < eNUM_GAME_METRICS;
    ZU_ASSERT(metric == eGM_BOGUS || known);
    if (!known) metric = eGM_BOGUS;
    ObjectiveManager* pManager = ObjectiveManager::GetInstance();
    if (m_MetricType != eGM_BOGUS && pManager != nullptr) pManager->RemoveScoreKeeper(this);
    m_NextSK = nullptr;
    m_MetricType = metric;
    if (metric != eGM_BOGUS && pManager != nullptr) pManager->AddScoreKeeper(this, metric);
    Reset();
}

void ScoreKeeper::Reset() {
    m_score = 0.0f;
    const ObjectiveManager* pManager = ObjectiveManager::GetInstance();
    m_lastTotal = m_MetricType != eGM_BOGUS && pManager != nullptr ? pManager->GetMetricTotalAllClients(m_MetricType) : 0.0f;
}
