// The servers as the workspace cache was last handed them, kept as shared copies, and the
// ids of the servers changed since. The next write copies only those; every other
// server is the copy handed over before, so a write costs the GUI thread little however
// large the workspace is.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/server.h"
#include "records/workspace.h"

namespace halvic {

class CachedServers {
public:
    // Every server with this id was replaced, added, removed or had its counts changed.
    void changed(std::string_view server_id);

    // Copies of a whole new list made elsewhere (off the GUI thread); taken only when they
    // match `servers` id for id, otherwise the next write copies everything. The copies
    // held so far are handed back, to be let go off the GUI thread.
    SharedServers adopt(SharedServers copies, const std::vector<HalvicServer>& servers);

    // Copies of `servers` for the next write, sharing every server not changed since the
    // last one. The copies held so far are handed back through `previous`.
    SharedServers take(const std::vector<HalvicServer>& servers, SharedServers& previous);

private:
    SharedServers held_;  // none before the first write
    std::set<std::string, std::less<>> changed_;
};

}  // namespace halvic
