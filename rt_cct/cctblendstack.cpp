// The blend-weight stack of a view.
#include "rt_cct/cctblendstack.h"

#include "common/assert.h"

// Stores the running product with each weight, so reading the top needs no walk: pushing 0.5 and
// then 0.4 gives 0.5 and 0.2. Pop only lowers the count, which brings the product below back.
void CctBlendStack::Push(float weight) {
    ZU_CHECK(m_top < c_maxEntries, );
    const float below = m_top > 0 ? m_entries[m_top - 1].cumulative : 1.0f;
    m_entries[m_top] = {weight, m_top > 0 ? weight * below : weight};
    ++m_top;
}

void CctBlendStack::Pop() {
    ZU_CHECK(m_top > 0, );
    --m_top;
}

bool CctBlendStack::TopCumulative(float* out) const {
    if (m_top <= 0) return false;
    *out = m_entries[m_top - 1].cumulative;
    return true;
}
