// How the school's windows open one another without knowing each other: each window registers
// how it opens for a trainee's number or a vehicle's plate, and the reminder board asks for that.
#pragma once
#include <QString>
#include <functional>

namespace school::nav {
enum class Target { Progress, Exam, Hours, VehicleDue, Account };
// `open` shows the window modally for the key (a trainee's number, a plate); the last one counts.
void registerOpener(Target target, std::function<void(const QString &key)> open);
// Shows the target's window for `key`; nothing happens when none is registered.
void open(Target target, const QString &key);
} // namespace school::nav
