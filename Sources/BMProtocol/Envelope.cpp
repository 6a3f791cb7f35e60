/*
 * Compiles the coders for the outcome, request and reply envelopes here, once.
 */
#include "BMProtocol/Envelope.h"

namespace tidora {

template struct EnumerationCoder<BMOutcome>;
template struct RecordCoder<BMRequest>;
template struct RecordCoder<BMResponse>;

}  // namespace tidora
