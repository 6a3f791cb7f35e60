/*
 * Tells whether a rule ID is one of four that learning leaves alone: the built-in app bundle, app
 * data and Docker volume rules and the engine's user-files rule.
 */
#include "BMEngine/EngineSupport.h"


#include <array>

#include "BMEngine/Rules/BuiltinRules.h"

namespace tidora::EngineSupport {

bool untouchedByLearning(std::string_view ruleID) {
    static const std::array<std::string, 4> untouched{BuiltinRules::appBundle().id, BuiltinRules::appData().id,
                                                      BuiltinRules::dockerVolume().id, Engine::userFilesRuleID};
    for (const auto& id : untouched) {
        if (id == ruleID) return true;
    }
    return false;
}

}  // namespace tidora::EngineSupport
