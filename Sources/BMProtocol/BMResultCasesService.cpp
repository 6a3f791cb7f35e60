/*
 * Explicitly instantiates the RecordCoders of fifteen BMResult cases: service, preference,
 * learning, approval, settings, schedule and cloud answers. Together with the eleven in
 * BMResultCasesCleaning.cpp they cover all 26 extern declarations in BMResult.h, each exactly
 * once.
 */
#include "BMProtocol/BMResult.h"

namespace tidora {

template struct RecordCoder<BMResult::Pong>;
template struct RecordCoder<BMResult::Doctor>;
template struct RecordCoder<BMResult::Preferences>;
template struct RecordCoder<BMResult::Preference>;
template struct RecordCoder<BMResult::Learning>;
template struct RecordCoder<BMResult::AutomationSettings>;
template struct RecordCoder<BMResult::Approval>;
template struct RecordCoder<BMResult::Approvals>;
template struct RecordCoder<BMResult::CleaningSettings>;
template struct RecordCoder<BMResult::ScheduleStatus>;
template struct RecordCoder<BMResult::CloudStatus>;
template struct RecordCoder<BMResult::CloudSignInStarted>;
template struct RecordCoder<BMResult::CloudItems>;
template struct RecordCoder<BMResult::CloudRestored>;
template struct RecordCoder<BMResult::CloudSession>;

}  // namespace tidora
