#pragma once
// The agent as the application's models call it: one awaitable typed call per agent method,
// answered with the payload of the result kind its method gives or a thrown BMError (another kind
// of result is invalid_response, as for AgentClient). Each model owns one AgentApi,
// made with its own default time-out; a method with a time-out of its own (AgentClient::
// operationTimeout) keeps it.
//
// AgentApi is the seam between the models and the transport: ClientAgentApi runs each call on a
// thread of its own over an AgentClient; the tests answer recorded requests in any order.

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "BMProtocol/BMError.h"
#include "BMProtocol/BMMethod.h"
#include "BMProtocol/BMResult.h"
#include "BMProtocol/ResultOf.h"
#include "BMXPC/AgentClient.h"
#include "TidoraAppCore/Background.h"
#include "TidoraAppCore/MainExecutor.h"
#include "TidoraAppCore/Task.h"

namespace tidora::app {

class AgentApi {
public:
    using Reply = std::variant<BMResult, BMError>;
    using Completion = std::function<void(Reply reply)>;

    explicit AgentApi(double defaultTimeout) : m_defaultTimeout(defaultTimeout) {}
    virtual ~AgentApi() = default;
    AgentApi(const AgentApi&) = delete;
    AgentApi& operator=(const AgentApi&) = delete;

    double defaultTimeout() const { return m_defaultTimeout; }
    // The method's own time-out, else this API's default.
    double timeoutOf(const BMMethod& method) const;

    // Sends one request. `done` runs exactly once, on the main thread and never from within
    // send(), with the reply or the failure; it is dropped unheard when the application quits
    // first.
    virtual void send(BMMethod method, double timeout, Completion done) = 0;

    // One method, sent with its time-out (timeoutOf) and answered with the value of the result
    // kind it gives; another kind throws invalid_response, a failure its BMError. The record is
    // built here from its fields, in order:
    //     const CleanPlan plan = co_await agent.call<BMMethod::GetPlan>(planID);
    // Not from a record built by the caller: GCC 12 copies a braced temporary written inside a
    // co_await into the coroutine's frame without its constructor, and its strings are freed twice.
    template <class Method, class... Fields>
    Task<ResultValue<Method>> call(Fields&&... fields) {
        return typedCall<Method>(BMMethod(Method{std::forward<Fields>(fields)...}));
    }

private:
    template <class Method>
    Task<ResultValue<Method>> typedCall(BMMethod method) {
        BMResult result = co_await Request(*this, std::move(method));
        co_return AgentClient::expect<ResultCase<Method>>(std::move(result));
    }

    // Awaits the agent's reply to one method; throws its failure in the awaiting task.
    class Request {
    public:
        Request(AgentApi& api, BMMethod method) : m_api(api), m_method(std::move(method)) {}
        Request(Request&&) = default;
        ~Request();

        bool await_ready() noexcept { return false; }
        void await_suspend(std::coroutine_handle<> awaiting);
        BMResult await_resume();

    private:
        struct State;

        AgentApi& m_api;
        BMMethod m_method;
        std::shared_ptr<State> m_state;
    };

    double m_defaultTimeout;
};

// The agent over its socket: each call on a thread of `background` through a copy of the
// client; the reply is posted to `mailbox`. Quitting never waits for a call.
class ClientAgentApi final : public AgentApi {
public:
    ClientAgentApi(AgentClient client, Background& background, std::shared_ptr<Mailbox> mailbox);

    void send(BMMethod method, double timeout, Completion done) override;

    // The application's client of the agent's service: kind app, name "Tidora.app", this
    // version, the given default time-out.
    static AgentClient applicationClient(double timeout);

private:
    AgentClient m_client;
    Background& m_background;
    std::shared_ptr<Mailbox> m_mailbox;
};

}  // namespace tidora::app
