/*
 * Bridges callback-style agent calls to coroutines. A Request keeps shared State holding the
 * awaiting handle and the reply, and sends its method through the virtual send. The completion
 * stores the reply in that State and resumes the coroutine. ClientAgentApi implements send by
 * running the blocking client call on a background thread and posting the reply back through the
 * mailbox.
 */
#include "TidoraAppCore/AgentApi.h"

#include <exception>
#include <utility>

#include "BMProtocol/BMConstants.h"

namespace tidora::app {

struct AgentApi::Request::State {
    std::coroutine_handle<> handle;
    bool pending = true;
    std::optional<AgentApi::Reply> reply;
};

AgentApi::Request::~Request() {
    // Marks the state as no longer awaited, so a reply that arrives after the awaiting coroutine
    // is gone is dropped instead of resuming it.
    if (m_state) m_state->pending = false;
}

void AgentApi::Request::await_suspend(std::coroutine_handle<> awaiting) {
    m_state = std::make_shared<State>();
    m_state->handle = awaiting;
    const double timeout = m_api.timeoutOf(m_method);
    m_api.send(std::move(m_method), timeout,
               [weak = std::weak_ptr<State>(m_state)](AgentApi::Reply reply) {
                   const auto state = weak.lock();
                   if (!state || !state->pending) return;
                   state->pending = false;
                   state->reply = std::move(reply);
                   state->handle.resume();
               });
}

BMResult AgentApi::Request::await_resume() {
    // Taking the state out leaves the destructor nothing to mark. A BMError reply is thrown into
    // the awaiting task.
    const auto state = std::exchange(m_state, {});
    if (auto* failure = std::get_if<BMError>(&*state->reply)) throw std::move(*failure);
    return std::get<BMResult>(std::move(*state->reply));
}

double AgentApi::timeoutOf(const BMMethod& method) const {
    return AgentClient::operationTimeout(method).value_or(m_defaultTimeout);
}

ClientAgentApi::ClientAgentApi(AgentClient client, Background& background,
                               std::shared_ptr<Mailbox> mailbox)
    : AgentApi(client.timeout()),
      m_client(std::move(client)),
      m_background(background),
      m_mailbox(std::move(mailbox)) {}

void ClientAgentApi::send(BMMethod method, double timeout, Completion done) {
    m_background.start([client = m_client, method = std::move(method), timeout,
                        done = std::move(done), mailbox = m_mailbox]() mutable {
        // A path that leaves no reply still reports an internal error. BMError and other
        // exceptions become the reply instead of escaping the thread.
        Reply reply = BMError(BMErrorCode::internalError, "The agent call did not run");
        try {
            reply = client.send(method, timeout);
        } catch (const BMError& failure) {
            reply = failure;
        } catch (const std::exception& failure) {
            reply = BMError(BMErrorCode::internalError, failure.what());
        }
        // The completion runs wherever the mailbox runs its posts, not on the background thread.
        mailbox->post([done = std::move(done), reply = std::move(reply)]() mutable {
            done(std::move(reply));
        });
    });
}

AgentClient ClientAgentApi::applicationClient(double timeout) {
    return AgentClient(std::string(BMConstants::agentMachServiceName),
                       ClientInfo{ClientKind::app, "Tidora.app", std::string(BMConstants::version)},
                       timeout);
}

}  // namespace tidora::app
