/*
 * Records every request in a deque and lets the test answer the waiting ones by case name, oldest
 * first unless it asks for the newest. Both lookups skip answered requests and throw
 * std::logic_error when none of that name waits. Every answer goes through one routine that marks
 * the request answered and then runs its completion.
 */
#include "Support/RecordingAgentApi.h"

#include "BMCoding/BMCoding.h"

namespace tidora::testing {

RecordingAgentApi::RecordingAgentApi(double defaultTimeout) : AgentApi(defaultTimeout) {}

RecordingAgentApi::~RecordingAgentApi() = default;

void RecordingAgentApi::send(BMMethod method, double timeout, Completion done) {
    Request request;
    request.name = std::string(method.caseName());
    // The name and JSON are taken before the method is moved into the record below; reading it
    // after the move would see a moved-from value.
    request.json = BMCoding::encoder(false).encode(method);
    request.method = std::move(method);
    request.timeout = timeout;
    request.done = std::move(done);
    m_requests.push_back(std::move(request));
}

std::vector<std::string> RecordingAgentApi::methods() const {
    std::vector<std::string> names;
    for (const Request& request : m_requests) names.push_back(request.name);
    return names;
}

std::vector<std::string> RecordingAgentApi::pending() const {
    std::vector<std::string> names;
    for (const Request& request : m_requests) {
        if (!request.answered) names.push_back(request.name);
    }
    return names;
}

std::size_t RecordingAgentApi::pendingCount(std::string_view name) const {
    std::size_t count = 0;
    // Adds one for each waiting request of that name, since a bool converts to 0 or 1.
    for (const Request& request : m_requests) count += !request.answered && request.name == name;
    return count;
}

const RecordingAgentApi::Request& RecordingAgentApi::oldest(std::string_view name) const {
    // Reuses the non-const lookup; find only reads the deque, so casting away const changes
    // nothing.
    return const_cast<RecordingAgentApi*>(this)->find(name);
}

void RecordingAgentApi::reply(std::string_view name, BMResult result) {
    answer(name, std::move(result));
}

void RecordingAgentApi::fail(std::string_view name, BMError error) {
    answer(name, std::move(error));
}

void RecordingAgentApi::failNewest(std::string_view name, BMError error) {
    answer(findNewest(name), std::move(error));
}

RecordingAgentApi::Request& RecordingAgentApi::findNewest(std::string_view name) {
    for (auto request = m_requests.rbegin(); request != m_requests.rend(); ++request) {
        if (!request->answered && request->name == name) return *request;
    }
    throw std::logic_error("no waiting request " + std::string(name));
}

RecordingAgentApi::Request& RecordingAgentApi::find(std::string_view name) {
    for (Request& request : m_requests) {
        if (!request.answered && request.name == name) return request;
    }
    throw std::logic_error("no waiting request " + std::string(name));
}

void RecordingAgentApi::answer(std::string_view name, Reply reply) {
    answer(find(name), std::move(reply));
}

void RecordingAgentApi::answer(Request& request, Reply reply) {
    // The request is marked answered and its completion moved out before the call. A task that
    // done resumes may send or answer again, and it never finds this request still waiting;
    // appending to the deque keeps references to existing records valid.
    request.answered = true;
    Completion done = std::move(request.done);
    done(std::move(reply));
}

}  // namespace tidora::testing
