#pragma once
// An agent for the application's models that answers nothing by itself: it records each request
// (the method, its JSON and its time-out) and the test answers the pending ones, in any order.
// An answer resumes the waiting task at once, on the test's thread.

#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BMProtocol/BMMethod.h"
#include "BMProtocol/BMResult.h"
#include "TidoraAppCore/AgentApi.h"

namespace tidora::testing {

class RecordingAgentApi final : public app::AgentApi {
public:
    struct Request {
        BMMethod method;
        // The method's case name ("getPlan") and the whole method as JSON.
        std::string name;
        std::string json;
        double timeout = 0;
        Completion done;
        bool answered = false;
    };

    explicit RecordingAgentApi(double defaultTimeout = 30);
    ~RecordingAgentApi() override;

    void send(BMMethod method, double timeout, Completion done) override;

    // Every request sent so far, in order.
    const std::deque<Request>& requests() const { return m_requests; }
    std::vector<std::string> methods() const;
    // The requests still waiting for an answer, in the order sent.
    std::vector<std::string> pending() const;
    std::size_t pendingCount(std::string_view name) const;
    // The oldest request of `name` that waits for an answer.
    const Request& oldest(std::string_view name) const;
    // Its arguments, as the method's case.
    template <class Case>
    Case argument(std::string_view name) const {
        const Case* chosen = std::get_if<Case>(&oldest(name).method.value);
        if (chosen == nullptr) throw std::logic_error("the request is not of that case");
        return *chosen;
    }

    // Answers the oldest waiting request of `name`.
    void reply(std::string_view name, BMResult result);
    void fail(std::string_view name, BMError error);
    template <class Case>
    void reply(std::string_view name, decltype(Case::value) value) {
        answer(name, BMResult(Case{std::move(value)}));
    }

    // Answers the newest waiting request of `name`, ahead of older ones.
    template <class Case>
    void replyNewest(std::string_view name, decltype(Case::value) value) {
        answer(findNewest(name), BMResult(Case{std::move(value)}));
    }
    void failNewest(std::string_view name, BMError error);

private:
    Request& findNewest(std::string_view name);
    Request& find(std::string_view name);
    void answer(std::string_view name, Reply reply);
    void answer(Request& request, Reply reply);

    std::deque<Request> m_requests;
};

}  // namespace tidora::testing
