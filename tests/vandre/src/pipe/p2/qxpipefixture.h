#pragma once

// Pipelines in tests: node definitions built from a short description, a
// log of the callbacks they make, and a started engine around each test.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/pipe/p2/qxpacket.h"
#include "vandre/src/pipe/p2/qxpipeline.h"

namespace test {

// What the callbacks of the definitions below did, e.g. "init B", "term A".
inline std::vector<std::string>& CallLog() {
    static std::vector<std::string> log;
    return log;
}

// A node definition owning its arrays. Clusters and outputs are added in
// order; validity is set per (output, cluster of interest).
class NodeDef {
public:
    NodeDef(const char* name, uint32_t numOutputs, uint32_t defaultValidity = qxCLVALID_UNCHANGED)
        : m_name(name), m_outputNames(numOutputs), m_defaultValidity(defaultValidity),
          m_validity(numOutputs) {
        for (uint32_t k = 0; k < numOutputs; ++k)
            m_outputNames[k] = m_name + ".out" + std::to_string(k);
        def.name = m_name.c_str();
    }
    NodeDef(const NodeDef&) = delete;

    NodeDef& Cluster(QxClusterDefinition* cluster, uint32_t requirement, uint32_t alwaysPresent = 0) {
        m_refs.push_back({cluster, alwaysPresent, 0});
        m_requirements.push_back(requirement);
        for (auto& output : m_validity) output.push_back(m_defaultValidity);
        return *this;
    }
    NodeDef& Validity(uint32_t output, uint32_t clusterIndex, uint32_t validity) {
        m_validity[output][clusterIndex] = validity;
        return *this;
    }
    // Logs "init NAME", "term NAME", "config NAME", "definit NAME" and
    // "defterm NAME"; failInit / failConfig make that step fail.
    NodeDef& Logged() {
        def.nodeInit = [](QxPipelineNode* node) {
            CallLog().push_back("init " + std::string(node->nodeDef->name));
            return !Failing(node, "init");
        };
        def.nodeTerm = [](QxPipelineNode* node) {
            CallLog().push_back("term " + std::string(node->nodeDef->name));
        };
        def.nodeConfig = [](QxPipelineNode* node, QxPipeline*) {
            CallLog().push_back("config " + std::string(node->nodeDef->name));
            return !Failing(node, "config");
        };
        def.defInit = [](QxNodeDefinition* definition) {
            CallLog().push_back("definit " + std::string(definition->name));
            return true;
        };
        def.defTerm = [](QxNodeDefinition* definition) {
            CallLog().push_back("defterm " + std::string(definition->name));
        };
        return *this;
    }

    QxNodeDefinition* Get() {
        m_outputs.resize(m_outputNames.size());
        for (size_t k = 0; k < m_outputs.size(); ++k)
            m_outputs[k] = {m_outputNames[k].c_str(), m_validity[k].data(), m_defaultValidity};
        def.io = {static_cast<uint32_t>(m_refs.size()), m_refs.data(), m_requirements.data(),
                  static_cast<uint32_t>(m_outputs.size()), m_outputs.data()};
        return &def;
    }

    // Names whose init or config step fails, as "init NAME" / "config NAME".
    static std::vector<std::string>& Failures() {
        static std::vector<std::string> failures;
        return failures;
    }

    QxNodeDefinition def{};

private:
    static bool Failing(QxPipelineNode* node, const char* step) {
        const std::string key = std::string(step) + " " + node->nodeDef->name;
        for (const std::string& failure : Failures())
            if (failure == key) return true;
        return false;
    }

    std::string m_name;
    std::vector<std::string> m_outputNames;
    uint32_t m_defaultValidity;
    std::vector<std::vector<uint32_t>> m_validity;
    std::vector<QxClusterRef> m_refs;
    std::vector<uint32_t> m_requirements;
    std::vector<QxOutputSpec> m_outputs;
};

class PipelineTest : public StartedEngineTest {
protected:
    void SetUp() override {
        StartedEngineTest::SetUp();
        // These tests close and reopen the pipeline module under the engine,
        // which would take the immediate-mode pipelines with it.
        _qvIm3DClose(nullptr, 0, 0);
        CallLog().clear();
        NodeDef::Failures().clear();
    }
    void TearDown() override {
        for (QxPipeline* pipeline : m_pipelines) _qxPipelineDestroy(pipeline);
        StartedEngineTest::TearDown();
    }

    NodeDef& Def(const char* name, uint32_t numOutputs,
                 uint32_t defaultValidity = qxCLVALID_UNCHANGED) {
        return m_defs.emplace_back(name, numOutputs, defaultValidity);
    }

    // A pipeline destroyed at the end of the test (unless Forget()).
    QxPipeline* Pipeline() {
        QxPipeline* pipeline = QxPipelineCreate();
        if (pipeline != nullptr) m_pipelines.push_back(pipeline);
        return pipeline;
    }
    void Forget(QxPipeline* pipeline) { std::erase(m_pipelines, pipeline); }

    // A locked pipeline of the definitions as one fragment (a chain on output 0).
    template <typename... Defs>
    QxPipeline* Chain(Defs*... definitions) {
        QxPipeline* pipeline = QxPipelineLock(Pipeline());
        EXPECT_NE(QxLockedPipeAddFragment(pipeline, nullptr, definitions..., nullptr), nullptr);
        return pipeline;
    }

    bool Reported(int32_t type, const std::string& text) const { return debug.Holds(type, text); }

    // "A>B C>-": each node's name and its outputs' destination names.
    static std::string Graph(QxPipeline* pipeline) {
        std::string text;
        for (uint32_t i = 0; i < pipeline->numNodes; ++i) {
            const QxPipelineNode& node = pipeline->nodes[i];
            if (!text.empty()) text += ' ';
            text += node.nodeDef != nullptr ? node.nodeDef->name : "?";
            for (uint32_t k = 0; k < node.numOutputs; ++k) {
                const uint32_t destination = node.outputs[k];
                text += '>';
                text += destination < pipeline->numNodes
                            ? pipeline->nodes[destination].nodeDef->name
                            : (destination == qxPIPELINEUNCONNECTED ? "-" : "!");
            }
        }
        return text;
    }

    QxClusterDefinition clusterX{"X", 0, 0x11};
    QxClusterDefinition clusterY{"Y", 0, 0x22};
    QxClusterDefinition clusterZ{"Z", 0, 0x33};

private:
    std::deque<NodeDef> m_defs;
    std::vector<QxPipeline*> m_pipelines;
};

}  // namespace test
