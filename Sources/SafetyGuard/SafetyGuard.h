#pragma once
// SafetyGuard owns the path safety policy: the built-in tables of what the system may never touch,
// never remove as a whole, may clean at all and may clean without asking, compiled for one home
// folder (SafetyPolicy), the evaluation of one path against them (SafetyGuard::evaluate) and the
// verdict records it answers with. Every change the system makes to the disk is judged here right
// before it happens. It uses BMCoding (Unicode keys, the verdict's JSON form) and nothing else.

#include <string_view>

#include "SafetyGuard/PathVerdict.h"
#include "SafetyGuard/SafetyPolicy.h"

namespace tidora {

class SafetyGuard {
public:
    explicit SafetyGuard(SafetyPolicy policy) : m_policy(std::move(policy)) {}

    const SafetyPolicy& policy() const { return m_policy; }

    // Judges one path. Never throws and never changes the disk; reads it at most twice (the
    // parent's realpath, one lstat of the entry). Safe to call from any number of threads.
    //
    // Protected rows hold through symbolic links: a path is matched both as given (after "~"
    // expansion) and in its canonical form, against each row as written and as resolved. The
    // entry itself is never followed, so a link is judged where it lies.
    PathVerdict evaluate(std::string_view path) const;

private:
    SafetyPolicy m_policy;
};

}  // namespace tidora
