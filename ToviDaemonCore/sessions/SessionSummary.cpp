/*
 * Turns a session summary into its list-element JSON object for the phone.
 */
#include "sessions/SessionSummary.hpp"

namespace tovi {

nlohmann::json SessionSummary::jsonObject() const
{
    nlohmann::json json = {{"id", id},
                           {"cwd", cwd},
                           {"project", project},
                           {"title", title},
                           {"lastModified", lastModified},
                           {"messageCount", messageCount}};
    // A missing branch leaves "gitBranch" out of the object rather than writing null.
    if (gitBranch)
        json["gitBranch"] = *gitBranch;
    return json;
}

} // namespace tovi
