/*
 * Compiles the record coder for ClientInfo here, and only here.
 */
#include "BMProtocol/ClientInfo.h"

namespace tidora {

template struct RecordCoder<ClientInfo>;

}  // namespace tidora
