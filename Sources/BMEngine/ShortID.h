#pragma once
// The short identifiers the engine gives plans, scans, cleans and approval requests.

#include <string>

namespace tidora {

// A fresh 10-character identifier: a random UUID's hex digits, lower-cased. Any thread.
std::string shortID();

}  // namespace tidora
