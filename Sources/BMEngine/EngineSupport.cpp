#include "BMEngine/EngineSupport.h"


#include <array>

#include "BMEngine/Rules/BuiltinRules.h"

namespace tidora::EngineSupport {

std::string displayPath(std::string_view path, std::string_view home) {
    if (home.empty() || path.size() <= home.size() || !path.starts_with(home) || path[home.size()] != '/') {
        return std::string(path);
    }
    std::string shown("~");
    shown.append(path.substr(home.size()));
    return shown;
}

std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool untouchedByLearning(std::string_view ruleID) {
    static const std::array<std::string, 4> untouched{BuiltinRules::appBundle().id, BuiltinRules::appData().id,
                                                      BuiltinRules::dockerVolume().id, Engine::userFilesRuleID};
    for (const auto& id : untouched) {
        if (id == ruleID) return true;
    }
    return false;
}

}  // namespace tidora::EngineSupport
