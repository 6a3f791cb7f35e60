/*
 * Defines the single explicit instantiation of RecordCoder<UsageNode> that the header's extern
 * template declaration refers to.
 */
#include "BMProtocol/UsageNode.h"

namespace tidora {

template struct RecordCoder<UsageNode>;

}  // namespace tidora
