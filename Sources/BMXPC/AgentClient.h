#pragma once
// The one way an executable other than the agent talks to it: each call is one request and one
// reply over a connection of its own, with no retries and nothing kept between calls.
//
// A caller names the agent's method by its record and gets back the value of the answer:
// `client.call(BMMethod::GetPlan{planID})` is a CleanPlan. The typed call takes the method's
// time-out from operationTimeout and the result kind it must be answered with from ResultOf, so
// a new agent method needs nothing here; only a method that waits longer than the client's
// default gets a line in operationTimeout.
//
// Every failure is a BMError. Calls block the calling thread; one client may be used from any
// number of threads at once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "BMProtocol/BMError.h"
#include "BMProtocol/BMMethod.h"
#include "BMProtocol/BMResult.h"
#include "BMProtocol/ClientInfo.h"
#include "BMProtocol/ResultOf.h"

namespace tidora {

class AgentClient {
public:
    // The agent's socket is found from the service name in the runtime folder.
    AgentClient(std::string serviceName, ClientInfo clientInfo, double timeout);
    // Tests: the agent's socket at an explicit path.
    AgentClient(std::string serviceName, ClientInfo clientInfo, double timeout,
                std::filesystem::path socket);

    const std::string& serviceName() const { return m_serviceName; }
    const ClientInfo& clientInfo() const { return m_clientInfo; }
    // Seconds a call waits for its reply when it names no time-out of its own.
    double timeout() const { return m_timeout; }

    // One exchange with the agent. The time-out counts from the moment the request is handed to
    // the connection; the first of reply, failure and time-out ends the call, and a reply that
    // comes later is never read. Throws BMError.
    BMResult send(const BMMethod& method, std::optional<double> timeout) const;

    // 21,600 s when the clean may move anything to the cloud drive, else 1,800 s.
    static double cleanTimeout(const CleanRequest& request);
    // waitSeconds plus 600 s, unclamped.
    static double approvalTimeout(std::int64_t waitSeconds);
    // The time-out of a method's typed call; nothing where it is the client's default.
    static std::optional<double> operationTimeout(const BMMethod& method);

    // One method, sent with its own time-out (operationTimeout) and answered with the value of
    // the result kind it is answered with (ResultOf); any other kind throws invalid_response.
    //
    //     const CleanPlan plan = client.call(BMMethod::GetPlan{planID});
    template <class Method>
    ResultValue<Method> call(Method method) const {
        return expect<ResultCase<Method>>(sendWithOwnTimeout(BMMethod(std::move(method))));
    }

    // The value of a reply when it is of the kind `Case`, moved out (a folder's usage can hold
    // 100,000 entries); any other kind throws invalid_response. For callers that send() a
    // method themselves.
    template <class Case>
    static decltype(Case::value) expect(BMResult result) {
        if (auto* chosen = std::get_if<Case>(&result.value)) return std::move(chosen->value);
        throw unexpectedResult();
    }

private:
    BMResult sendWithOwnTimeout(const BMMethod& method) const;
    static BMError unexpectedResult();
    std::filesystem::path socketPath() const;

    std::string m_serviceName;
    ClientInfo m_clientInfo;
    double m_timeout;
    std::optional<std::filesystem::path> m_socket;
};

}  // namespace tidora
