#include "BMProtocol/BMResult.h"

namespace tidora {

BMResult::BMResult(const BMResult&) = default;
BMResult::BMResult(BMResult&&) noexcept = default;
BMResult& BMResult::operator=(const BMResult&) = default;
BMResult& BMResult::operator=(BMResult&&) noexcept = default;
BMResult::~BMResult() = default;

template struct EnumerationCoder<BMResult>;

}  // namespace tidora
