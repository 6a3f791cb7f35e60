#include "BMProtocol/BMMethod.h"

namespace tidora {

BMMethod::BMMethod(const BMMethod&) = default;
BMMethod::BMMethod(BMMethod&&) noexcept = default;
BMMethod& BMMethod::operator=(const BMMethod&) = default;
BMMethod& BMMethod::operator=(BMMethod&&) noexcept = default;
BMMethod::~BMMethod() = default;
bool operator==(const BMMethod&, const BMMethod&) = default;

template struct EnumerationCoder<BMMethod>;

}  // namespace tidora
