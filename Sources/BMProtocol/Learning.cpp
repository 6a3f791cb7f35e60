/*
 * Emits the coders for the three learning records once, for the extern declarations in the header.
 */
#include "BMProtocol/Learning.h"

namespace tidora {

template struct RecordCoder<LearningNote>;
template struct RecordCoder<UserPreference>;
template struct RecordCoder<LearnedPattern>;

}  // namespace tidora
