#pragma once
// One session as the phone shows it: its id as asked for, the working folder, the folder's last
// component as project name, and the user's and assistant's messages in log order.
// JSON: "id", "cwd", "project", "messages" (always an array).
#include "sessions/SessionMessage.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tovi {

struct SessionTranscript {
    std::string id;
    std::string cwd;
    std::string project;
    std::vector<SessionMessage> messages;

    nlohmann::json jsonObject() const;
    bool operator==(const SessionTranscript&) const = default;
};

} // namespace tovi
