#pragma once
// The one-time move of the former product's data folder into the agent's data folder, with its
// database renamed and the stored paths inside it repointed, so that items quarantined by the
// former product stay restorable. The agent's start-up calls it on every start, before it opens
// the history database; once the former folder is gone the call does nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace tidora::LegacyData {

// The former data folder's name inside the Application Support folder.
inline constexpr std::string_view oldFolderName = "Brightmop";
// The former database's file name inside that folder.
inline constexpr std::string_view oldDatabaseName = "brightmop.sqlite";

// What one call did. Equal when the cases and their payloads are equal.
struct Outcome {
    // The folder was moved; rebased counts the item rows whose stored path was rewritten.
    struct Moved {
        std::int64_t rebased = 0;
        friend bool operator==(const Moved&, const Moved&) = default;
    };
    // A step failed; the description of its error, for people.
    struct Failed {
        std::string description;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    // There is no former data folder.
    struct NothingToDo {
        friend bool operator==(const NothingToDo&, const NothingToDo&) = default;
    };
    // Both the former and the new data folder exist; nothing was touched.
    struct KeptBoth {
        friend bool operator==(const KeptBoth&, const KeptBoth&) = default;
    };

    std::variant<Moved, Failed, NothingToDo, KeptBoth> value;

    static Outcome moved(std::int64_t rebased) { return Outcome{Moved{rebased}}; }
    static Outcome failed(std::string description) {
        return Outcome{Failed{std::move(description)}};
    }
    static Outcome nothingToDo() { return Outcome{NothingToDo{}}; }
    static Outcome keptBoth() { return Outcome{KeptBoth{}}; }

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// applicationSupport: the user's "<home>/Library/Application Support"; to: the agent's data folder
// ("<applicationSupport>/Tidora"); both absolute, without a trailing "/". databaseName: the file
// name the database gets ("tidora.sqlite"). Never throws: every error becomes Outcome::Failed.
// Nothing is undone after a failure, and nothing is ever deleted or merged.
Outcome migrate(const std::string& applicationSupport, const std::string& to,
                const std::string& databaseName);

}  // namespace tidora::LegacyData
