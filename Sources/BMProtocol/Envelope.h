#pragma once
// The request and reply envelopes: one JSON document each way per call. A request names who calls
// and what is asked; a reply carries the request's id and either a result or a BMError.

#include <cstdint>
#include <type_traits>
#include <variant>

#include "BMCoding/CaseCoding.h"
#include "BMCoding/UUID.h"
#include "BMProtocol/BMConstants.h"
#include "BMProtocol/BMError.h"
#include "BMProtocol/BMMethod.h"
#include "BMProtocol/BMResult.h"
#include "BMProtocol/ClientInfo.h"

namespace tidora {

struct BMOutcome {
    using Success = UnlabelledCase<"success", BMResult>;
    using Failure = UnlabelledCase<"failure", BMError>;
    using Value = std::variant<Success, Failure>;
    static constexpr std::string_view typeName = "BMOutcome";

    Value value;

    static BMOutcome success(BMResult result) { return BMOutcome{Success{std::move(result)}}; }
    static BMOutcome failure(BMError error) { return BMOutcome{Failure{std::move(error)}}; }

    const BMResult* result() const {
        const auto* chosen = std::get_if<Success>(&value);
        return chosen ? &chosen->value : nullptr;
    }
    const BMError* error() const {
        const auto* chosen = std::get_if<Failure>(&value);
        return chosen ? &chosen->value : nullptr;
    }
};

struct BMRequest {
    UUID id;
    std::int64_t protocolVersion = BMConstants::protocolVersion;
    ClientInfo client;
    BMMethod method;

    BMRequest() = default;
    // A new request: a fresh random id unless one is given.
    BMRequest(BMMethod method, ClientInfo client, UUID id = UUID::random(),
              std::int64_t protocolVersion = BMConstants::protocolVersion)
        : id(id),
          protocolVersion(protocolVersion),
          client(std::move(client)),
          method(std::move(method)) {}

    static constexpr auto codingFields() {
        return FieldList{field("id", &BMRequest::id),
                         field("protocolVersion", &BMRequest::protocolVersion),
                         field("client", &BMRequest::client), field("method", &BMRequest::method)};
    }
};

struct BMResponse {
    UUID id;
    std::int64_t protocolVersion = BMConstants::protocolVersion;
    BMOutcome outcome;

    BMResponse() = default;
    BMResponse(UUID id, BMOutcome outcome,
               std::int64_t protocolVersion = BMConstants::protocolVersion)
        : id(id), protocolVersion(protocolVersion), outcome(std::move(outcome)) {}

    static constexpr auto codingFields() {
        return FieldList{field("id", &BMResponse::id),
                         field("protocolVersion", &BMResponse::protocolVersion),
                         field("outcome", &BMResponse::outcome)};
    }
};

// Coded once, in Envelope.cpp (see Coder.h).
extern template struct EnumerationCoder<BMOutcome>;
extern template struct RecordCoder<BMRequest>;
extern template struct RecordCoder<BMResponse>;

}  // namespace tidora
