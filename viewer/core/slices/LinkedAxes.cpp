/*
 * Keeps plot windows that share one X extent in step: registration files a window under the
 * current key, and propagation pushes one window's view into the others. windows_ and groups_ are
 * edited together, so the number of groups tells how many extents are in use. Propagation drops
 * dead windows first, because a group held only by closed windows would otherwise block it.
 */
#include "slices/LinkedAxes.h"

#include <algorithm>

bool ApplyLinkedView(LinkedAxisTarget& target, const LinkedView& view) {
    bool moved = false;
    // Twice: a control may adjust one member when the other is set.
    for (int pass = 0; pass < 2; ++pass) {
        if (target.Mathlx() != view.mathlx) {
            target.SetMathlx(view.mathlx);
            moved = true;
        }
        if (target.Mathdx() != view.mathdx) {
            target.SetMathdx(view.mathdx);
            moved = true;
        }
    }
    // A cursor change alone leaves moved unset, so SetPx is then called without Display and the
    // result is false.
    if (view.px != kNoCursor && target.Px() != view.px) target.SetPx(view.px);
    if (moved) target.Display();
    return moved;
}

void LinkedAxesRegistry::RegisterLinkedWindow(Window window) {
    for (auto it = groups_.begin(); it != groups_.end();) {
        if (!(it->first == currentKey_)) std::erase(it->second, window);
        // The current key's group is kept even when empty, since the window is added to it below.
        it = it->second.empty() && !(it->first == currentKey_) ? groups_.erase(it) : std::next(it);
    }
    std::vector<Window>& group = groups_[currentKey_];
    if (std::find(group.begin(), group.end(), window) == group.end()) group.push_back(window);
    if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
}

void LinkedAxesRegistry::Unregister(Window window) {
    std::erase(windows_, window);
    for (auto it = groups_.begin(); it != groups_.end();) {
        std::erase(it->second, window);
        it = it->second.empty() ? groups_.erase(it) : std::next(it);
    }
}

void LinkedAxesRegistry::dropDead() {
    // Unregister erases from windows_, so the dead are collected first instead of being removed
    // during the walk.
    std::vector<Window> dead;
    for (Window w : windows_)
        if (!alive(w)) dead.push_back(w);
    for (Window w : dead)
        Unregister(w);
}

int LinkedAxesRegistry::Propagate(Window source, const LinkedView& view, const Resolver& resolve) {
    dropDead();
    if (std::find(windows_.begin(), windows_.end(), source) == windows_.end() || groups_.size() != 1)
        return 0;
    int applied = 0;
    for (Window w : windows_) {
        if (w == source) continue;
        LinkedAxisTarget* target = resolve ? resolve(w) : nullptr;
        if (!target) continue;
        ApplyLinkedView(*target, view);
        // Counts every resolved target, even one whose view already matched.
        ++applied;
    }
    return applied;
}

LinkedAxesRegistry& GetLinkedAxesRegistry() {
    // A function-local static: its construction is guarded once per process.
    static LinkedAxesRegistry registry;
    return registry;
}
