#pragma once
// The moments around a change of the disk that the engine's components tell an observer: crash
// tests stop the process at a chosen one.

#include <functional>

namespace tidora {

// A clean's move or delete announced in the history and not yet made; a delete part-way, after
// each entry it removed; then, made and not yet recorded: a clean's item finished (moved or
// removed), a recorded item put back, a quarantined item detached for the purge.
enum class Checkpoint {
    itemAnnounced,
    itemPartlyRemoved,
    itemFinished,
    itemRestored,
    itemDetached,
};
// Told each checkpoint on the working thread as it passes; never empty once a component holds it.
using CheckpointObserver = std::function<void(Checkpoint)>;

}  // namespace tidora
