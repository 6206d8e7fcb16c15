// What the reading benchmarks compare against: the records extracted from the value tree
// of another JSON library. The extraction is written once over a small adapter per
// library (a node handle, member lookup, and the scalar and container accessors), so the
// libraries differ only in their parsers and trees, not in the code that walks them.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <simdjson.h>

#include "records/envelopes.h"
#include "records/user.h"

namespace halvic::bench {

// nlohmann::json: an ordered map per object.
struct NlohmannTree {
    using Node = const nlohmann::json*;
    // Owns the tree that nodes point into. The next parse replaces the contents, so a node must
    // not be kept across two parses.
    nlohmann::json doc;
    Node parse(const std::string& text) {
        // nlohmann's parse throws on malformed text, so a caller gets a node only for a complete
        // document.
        doc = nlohmann::json::parse(text);
        return &doc;
    }
    // A member that is present but null comes back as a node, not as nullopt, so that each reader
    // can decide what null means for its field. On a value that is not an object, find gives
    // end(), the same as for a missing key.
    static std::optional<Node> member(Node o, const char* key) {
        auto it = o->find(key);
        if (it == o->end()) return std::nullopt;
        return &*it;
    }
    static bool is_null(Node n) { return n->is_null(); }
    static std::string text(Node n) { return n->get<std::string>(); }
    static bool boolean(Node n) { return n->get<bool>(); }
    static std::uint64_t unsigned_number(Node n) { return n->get<std::uint64_t>(); }
    static std::int64_t signed_number(Node n) { return n->get<std::int64_t>(); }
    static std::size_t length(Node n) { return n->size(); }
    template <class F>
    static void each_element(Node n, F&& f) {
        // The loop variable has to be a reference: f receives its address, and the address of a
        // copy would be stale as soon as the element had passed.
        for (const auto& e : *n) f(&e);
    }
    template <class F>
    static void each_member(Node n, F&& f) {
        // An nlohmann object is sorted by key, so members arrive in key order here and not in the
        // order of the text. The key is passed as a view and must be copied to be kept.
        for (auto m = n->begin(); m != n->end(); ++m) f(std::string_view(m.key()), &m.value());
    }
};

// RapidJSON's DOM, with or without its check that strings are valid UTF-8.
template <bool kCheckUtf8>
struct RapidTree {
    using Node = const rapidjson::Value*;
    rapidjson::Document doc;
    Node parse(const std::string& text) {
        // The other two parsers check UTF-8 as a matter of course, so true is the setting that
        // compares like work with like; false shows what the check costs.
        constexpr unsigned flags = kCheckUtf8 ? rapidjson::kParseValidateEncodingFlag : rapidjson::kParseDefaultFlags;
        doc.Parse<flags>(text.data(), text.size());
        // RapidJSON records a parse error in the document instead of throwing. Raising it here
        // makes a bad document end the run the same way under each adapter.
        if (doc.HasParseError()) throw std::runtime_error("RapidJSON could not parse the document");
        return &doc;
    }
    static std::optional<Node> member(Node o, const char* key) {
        // By default FindMember compares the names one after another, so a missing key costs a
        // pass over the whole object, and of two equal names the first is found.
        auto it = o->FindMember(key);
        if (it == o->MemberEnd()) return std::nullopt;
        return &it->value;
    }
    static bool is_null(Node n) { return n->IsNull(); }
    // The length is passed along because a JSON string may hold an escaped NUL, where a plain C
    // string would be cut short.
    static std::string text(Node n) { return std::string(n->GetString(), n->GetStringLength()); }
    static bool boolean(Node n) { return n->GetBool(); }
    static std::uint64_t unsigned_number(Node n) { return n->GetUint64(); }
    static std::int64_t signed_number(Node n) { return n->GetInt64(); }
    // RapidJSON counts elements and members through separate calls, each valid for its own kind of
    // value only, so the kind is tested first.
    static std::size_t length(Node n) { return n->IsArray() ? n->Size() : n->MemberCount(); }
    template <class F>
    static void each_element(Node n, F&& f) {
        for (const auto& e : n->GetArray()) f(&e);
    }
    template <class F>
    static void each_member(Node n, F&& f) {
        for (const auto& m : n->GetObject()) f(std::string_view(m.name.GetString(), m.name.GetStringLength()), &m.value);
    }
};

// simdjson's DOM parser (the parser and its buffers are kept between documents, as a
// program reading many would). The text is padded once, outside the timing.
struct SimdTree {
    using Node = simdjson::dom::element;
    // A node is a small handle into this parser's buffers and is passed by value. Parsing again
    // reuses those buffers, which ends the life of the nodes handed out before.
    simdjson::dom::parser parser;
    // simdjson reads in wide blocks and needs spare bytes after the text, which a std::string does
    // not promise; hence this padded copy.
    simdjson::padded_string padded;
    const std::string* padded_from = nullptr;
    Node parse(const std::string& text) {
        // The copy is matched by the string's address, not its contents, so the caller keeps one
        // unchanged string object for all the parses of a document. The copying happens inside the
        // first parse of a text; an untimed parse has to come first if the figures are to leave it
        // out.
        if (padded_from != &text) {
            padded = simdjson::padded_string(text);
            padded_from = &text;
        }
        // value() throws if parsing failed, so no error code has to be carried further.
        return parser.parse(padded).value();
    }
    static std::optional<Node> member(Node o, const char* key) {
        simdjson::dom::object object;
        simdjson::dom::element found;
        // get returns an error code, where nonzero means failure. If o is not an object, the ||
        // stops before the lookup touches the unset object; both failures count as an absent
        // member.
        if (o.get(object) || object.at_key(key).get(found)) return std::nullopt;
        return found;
    }
    static bool is_null(Node n) { return n.is_null(); }
    static std::string text(Node n) { return std::string(checked<std::string_view>(n)); }
    static bool boolean(Node n) { return checked<bool>(n); }
    // A count such as 5 is held as a signed number, and simdjson still gives it out as unsigned. A
    // negative one has no unsigned form and throws through checked.
    static std::uint64_t unsigned_number(Node n) { return checked<std::uint64_t>(n); }
    static std::int64_t signed_number(Node n) { return checked<std::int64_t>(n); }
    static std::size_t length(Node n) {
        // simdjson's size stops counting at 16,777,215. Extract uses length only to reserve space,
        // so a low figure would cost a reallocation and lose no element.
        return n.is_array() ? checked<simdjson::dom::array>(n).size() : checked<simdjson::dom::object>(n).size();
    }
    template <class F>
    static void each_element(Node n, F&& f) {
        const auto array = checked<simdjson::dom::array>(n);
        for (Node e : array) f(e);
    }
    template <class F>
    static void each_member(Node n, F&& f) {
        const auto object = checked<simdjson::dom::object>(n);
        for (const auto& m : object) f(m.key, m.value);
    }

private:
    // The value as T; a value of another type ends the run, as the other trees' accessors do.
    template <class T>
    static T checked(Node n) {
        T value{};
        if (n.get(value)) throw std::runtime_error("simdjson: a value of another type");
        return value;
    }
};

// The records, walked the same way over any of the trees above. An absent member takes
// the field's empty value, null an optional's none, as the records' own readers do.
template <class Tree>
struct Extract {
    using Node = typename Tree::Node;

    static std::string text(Node o, const char* key) {
        // Null is not looked for here: a required text that is null goes on to Tree::text as a
        // value of the wrong type. Only the optional readers turn null into none.
        auto m = Tree::member(o, key);
        return m ? Tree::text(*m) : std::string();
    }
    static std::optional<std::string> optional_text(Node o, const char* key) {
        auto m = Tree::member(o, key);
        // The test for absence comes first because *m may be read only when a node was found.
        if (!m || Tree::is_null(*m)) return std::nullopt;
        return Tree::text(*m);
    }
    static bool flag(Node o, const char* key) {
        auto m = Tree::member(o, key);
        // An absent flag reads as false, so the result cannot tell "absent" from "false";
        // optional_flag keeps the two apart.
        return m && Tree::boolean(*m);
    }
    static std::optional<bool> optional_flag(Node o, const char* key) {
        auto m = Tree::member(o, key);
        if (!m || Tree::is_null(*m)) return std::nullopt;
        return Tree::boolean(*m);
    }
    static std::optional<std::uint64_t> optional_count(Node o, const char* key) {
        auto m = Tree::member(o, key);
        if (!m || Tree::is_null(*m)) return std::nullopt;
        return Tree::unsigned_number(*m);
    }
    static std::optional<std::int32_t> optional_position(Node o, const char* key) {
        auto m = Tree::member(o, key);
        if (!m || Tree::is_null(*m)) return std::nullopt;
        // The adapters offer signed numbers only at 64 bits, so the value is narrowed here.
        // Positions within the 32-bit range, negative ones included, keep their value.
        return static_cast<std::int32_t>(Tree::signed_number(*m));
    }
    // Reads the array under key by calling element on each node and collecting the results in
    // document order. An absent key gives an empty vector, without a call to element.
    template <class T, class F>
    static std::vector<T> list(Node o, const char* key, F&& element) {
        std::vector<T> out;
        auto m = Tree::member(o, key);
        if (!m) return out;
        out.reserve(Tree::length(*m));
        Tree::each_element(*m, [&](Node e) { out.push_back(element(e)); });
        return out;
    }

    // The values are matched to HalvicUser's fields by position. Most neighbours share one type,
    // so two swapped lines would still compile and silently fill the wrong fields.
    static HalvicUser user(Node o) {
        return {text(o, "id"),
                text(o, "username"),
                text(o, "display_name"),
                optional_text(o, "email"),
                optional_text(o, "avatar_url"),
                optional_text(o, "banner_color"),
                optional_text(o, "bio"),
                optional_text(o, "pronouns"),
                optional_text(o, "status"),
                optional_text(o, "custom_status"),
                optional_text(o, "platform_role"),
                optional_flag(o, "online"),
                optional_text(o, "nickname"),
                optional_text(o, "role_color"),
                optional_text(o, "role_name")};
    }

    // Here the document itself is the array, so there is no key to look up and list does not fit.
    static std::vector<HalvicUser> users(Node root) {
        std::vector<HalvicUser> out;
        out.reserve(Tree::length(root));
        Tree::each_element(root, [&](Node e) { out.push_back(user(e)); });
        return out;
    }

    // Turns an object of numbers into a map: {"c1": 3, "c2": 0} gives two entries, the zero kept.
    // The name is copied because the view ends with the tree.
    static CountMap counts(Node o, const char* key) {
        CountMap out;
        auto m = Tree::member(o, key);
        if (!m) return out;
        Tree::each_member(*m, [&](std::string_view name, Node value) {
            out[std::string(name)] = Tree::unsigned_number(value);
        });
        return out;
    }

    static HalvicServer server(Node o) {
        HalvicServer s;
        s.id = text(o, "id");
        s.name = text(o, "name");
        s.description = optional_text(o, "description");
        s.icon_url = optional_text(o, "icon_url");
        s.banner_color = optional_text(o, "banner_color");
        s.owner_id = optional_text(o, "owner_id");
        s.is_public = optional_flag(o, "is_public");
        s.member_count = optional_count(o, "member_count");
        // Category and channel are also filled by position, so the order of these calls has to
        // follow the order of the fields in each struct.
        s.categories = list<HalvicCategory>(o, "categories", [](Node c) {
            return HalvicCategory{text(c, "id"), optional_text(c, "server_id"), text(c, "name"),
                                  optional_position(c, "position")};
        });
        s.channels = list<HalvicChannel>(o, "channels", [](Node c) {
            return HalvicChannel{text(c, "id"),           optional_text(c, "server_id"),
                                 optional_text(c, "category_id"), text(c, "type"),
                                 text(c, "name"),         optional_text(c, "topic"),
                                 optional_flag(c, "read_only"), optional_position(c, "position")};
        });
        s.unread_by_channel = counts(o, "unread_by_channel");
        s.mentions_by_channel = counts(o, "mentions_by_channel");
        return s;
    }

    static BootstrapResponse bootstrap(Node doc) {
        BootstrapResponse r;
        r.authenticated = flag(doc, "authenticated");
        r.registration_open = optional_flag(doc, "registration_open");
        r.csrf_token = optional_text(doc, "csrf_token");
        // An absent user and a null one are treated alike: r.user stays as BootstrapResponse sets
        // it up.
        if (auto u = Tree::member(doc, "user"); u && !Tree::is_null(*u)) r.user = user(*u);
        // server is passed as the element function, so each entry runs its own nested walk over
        // categories, channels and counts.
        r.servers = list<HalvicServer>(doc, "servers", server);
        r.dms = list<HalvicDm>(doc, "dms", [](Node d) {
            HalvicDm dm;
            dm.id = text(d, "id");
            dm.type = text(d, "type");
            dm.name = text(d, "name");
            if (auto rec = Tree::member(d, "recipient"); rec && !Tree::is_null(*rec)) dm.recipient = user(*rec);
            dm.participants = list<HalvicUser>(d, "participants", user);
            // Only absence is handled here, leaving the field's own default; null would reach the
            // number accessor as a value of another type.
            if (auto n = Tree::member(d, "unread_count")) dm.unread_count = Tree::unsigned_number(*n);
            dm.last_message_preview = optional_text(d, "last_message_preview");
            return dm;
        });
        r.friends = list<HalvicFriend>(doc, "friends", [](Node f) {
            return HalvicFriend{text(f, "id"),           text(f, "username"),
                                text(f, "display_name"), optional_text(f, "avatar_url"),
                                optional_text(f, "banner_color"), optional_text(f, "status"),
                                optional_text(f, "custom_status"), optional_flag(f, "online"),
                                text(f, "relationship")};
        });
        if (auto rooms = Tree::member(doc, "voice_rooms")) {
            Tree::each_member(*rooms, [&](std::string_view room, Node list_node) {
                // The lookup creates the room's entry before any participant is read, so a room
                // with an empty list still appears in the result. The reference stays good through
                // the inner loop, which adds people but no rooms.
                auto& people = r.voice_rooms[std::string(room)];
                Tree::each_element(list_node, [&](Node p) {
                    people.push_back({text(p, "user_id"), text(p, "username"), text(p, "display_name"),
                                      optional_text(p, "avatar_url"), optional_text(p, "banner_color"),
                                      flag(p, "muted"), flag(p, "deafened"), flag(p, "speaking"),
                                      optional_flag(p, "native_audio")});
                });
            });
        }
        return r;
    }
};

}  // namespace halvic::bench
