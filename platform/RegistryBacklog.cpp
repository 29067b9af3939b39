#include "platform/RegistryBacklog.h"

#include <mutex>

namespace {

struct Backlog {
    std::mutex mutex;
    std::map<std::string, RegistryBacklog::Values> files;
};

Backlog& TheBacklog() {
    static Backlog backlog;
    return backlog;
}

} // namespace

void RegistryBacklog::Keep(const std::string& file, const Values& values) {
    if (values.empty()) return;
    Backlog& backlog = TheBacklog();
    const std::lock_guard<std::mutex> hold(backlog.mutex);
    Values& kept = backlog.files[file];
    for (const auto& [name, value] : values)
        kept[name] = value;
}

RegistryBacklog::Values RegistryBacklog::Take(const std::string& file) {
    Backlog& backlog = TheBacklog();
    const std::lock_guard<std::mutex> hold(backlog.mutex);
    const auto it = backlog.files.find(file);
    if (it == backlog.files.end()) return {};
    Values values = std::move(it->second);
    backlog.files.erase(it);
    return values;
}

std::vector<std::string> RegistryBacklog::Files() {
    Backlog& backlog = TheBacklog();
    const std::lock_guard<std::mutex> hold(backlog.mutex);
    std::vector<std::string> files;
    for (const auto& [file, values] : backlog.files)
        files.push_back(file);
    return files;
}

bool RegistryBacklog::Holds(const std::string& file) {
    Backlog& backlog = TheBacklog();
    const std::lock_guard<std::mutex> hold(backlog.mutex);
    return backlog.files.count(file) != 0;
}

bool RegistryBacklog::Find(const std::string& file, const std::string& name, RegValue& out) {
    Backlog& backlog = TheBacklog();
    const std::lock_guard<std::mutex> hold(backlog.mutex);
    const auto it = backlog.files.find(file);
    if (it == backlog.files.end()) return false;
    const auto value = it->second.find(name);
    if (value == it->second.end()) return false;
    out = value->second;
    return true;
}
