// The client's own window under a private X server, talking to the local service on a
// port of its own: typed and clicked with xdotool through the inspector, the settings
// window, the server, channel and poll windows, the friends view and discovery. The
// buttons that open these (rail, sidebar, chat header; tested with their own views) are
// stood in for by setting the state they set, on the GUI thread between frames. Also the
// update banner's margins and a long poll in the narrowest window, by sampled pixels, and
// the menus and the keyboard focus through the window's own input.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/actions.h"
#include "app/create_app.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "imgui_test_hooks.h"
#include "platform/environment.h"
#include "platform/local_store.h"
#include "platform/scratch_folder.h"
#include "support/local_service.h"
#include "ui/client_window.h"
#include "ui/views/message_list.h"
#include "ui/process.h"
#include "ui/kit/theme.h"
#include "ui_client/client_window.h"

namespace halvic {
namespace {

using Clock = std::chrono::steady_clock;
using testing::ScratchFolder;

struct Item {
    std::string label;
    ImVec2 min, max;
};

// What the test thread hands to the GUI thread, and what comes back: commands run after
// a frame, the items of the last frame, and a frame counter.
class GuiBridge {
public:
    // Runs on the GUI thread after each frame.
    bool after_frame(ClientApp& app) {
        if (!hooked_) {
            halvic_imgui_item_hook = &GuiBridge::record;
            halvic_imgui_item_hook_user = this;
            halvic_imgui_enable_item_hooks(ImGui::GetCurrentContext(), true);
            hooked_ = true;
        }
        std::deque<std::function<void(ClientApp&)>> commands;
        {
            std::lock_guard lock(mutex_);
            items_ = std::move(recording_);
            recording_.clear();
            ids_.clear();
            ++frames_;
            commands.swap(commands_);
        }
        for (auto& command : commands) command(app);
        std::lock_guard lock(mutex_);
        done_ += commands.size();
        changed_.notify_all();
        return close_;
    }

    void set_repaint(std::shared_ptr<RepaintRequester> repaint) {
        std::lock_guard lock(mutex_);
        repaint_ = std::move(repaint);
    }

    // Runs `command` on the GUI thread and waits for it, and then for two more frames so
    // that the items show its effect.
    bool run(std::function<void(ClientApp&)> command) {
        std::unique_lock lock(mutex_);
        commands_.push_back(std::move(command));
        const std::size_t wanted = done_ + commands_.size();
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (done_ < wanted) {
            wake(lock);
            if (changed_.wait_until(lock, std::min(until, Clock::now() + std::chrono::milliseconds(50))) ==
                    std::cv_status::timeout &&
                Clock::now() >= until)
                return false;
        }
        const std::uint64_t frame = frames_ + 2;
        while (frames_ < frame && Clock::now() < until) {
            wake(lock);
            changed_.wait_for(lock, std::chrono::milliseconds(50));
        }
        return frames_ >= frame;
    }

    template <class T>
    std::optional<T> query(std::function<T(ClientApp&)> read) {
        std::optional<T> out;
        if (!run([&](ClientApp& app) { out = read(app); })) return std::nullopt;
        return out;
    }

    // Polls the state until the check holds.
    bool wait_until(const std::function<bool(ClientApp&)>& check, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        const auto until = Clock::now() + timeout;
        while (Clock::now() < until) {
            if (query<bool>(check).value_or(false)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    std::optional<Item> find(const std::string& label) {
        std::lock_guard lock(mutex_);
        for (const Item& item : items_)
            if (item.label == label) return item;
        return std::nullopt;
    }

    // The items of the last frame with exactly this label, in drawing order.
    std::vector<Item> all(const std::string& label) {
        std::lock_guard lock(mutex_);
        std::vector<Item> out;
        for (const Item& item : items_)
            if (item.label == label) out.push_back(item);
        return out;
    }

    void close() {
        std::unique_lock lock(mutex_);
        close_ = true;
        wake(lock);
    }

    ~GuiBridge() {
        halvic_imgui_item_hook = nullptr;
        halvic_imgui_item_hook_user = nullptr;
    }

private:
    void wake(std::unique_lock<std::mutex>&) {
        if (repaint_) repaint_->request_repaint();
    }

    static void record(void* self, const HalvicImguiItemEvent& event) {
        auto* bridge = static_cast<GuiBridge*>(self);
        std::lock_guard lock(bridge->mutex_);
        if (event.kind == HalvicImguiItemEvent::Kind::Add) {
            bridge->ids_.push_back(event.id);
            bridge->recording_.push_back({"", event.min, event.max});
            return;
        }
        for (std::size_t i = bridge->ids_.size(); i-- > 0;) {
            if (bridge->ids_[i] == event.id) {
                if (event.label) bridge->recording_[i].label = event.label;
                return;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void(ClientApp&)>> commands_;
    std::size_t done_ = 0;
    std::uint64_t frames_ = 0;
    std::vector<Item> items_, recording_;
    std::vector<ImGuiID> ids_;
    std::shared_ptr<RepaintRequester> repaint_;
    bool hooked_ = false;
    bool close_ = false;
};

class PanelsClient : public ::testing::Test {
protected:
    void SetUp() override {
        display_.emplace();
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
        // The window and every file of the client live in this test's own places.
        setenv("DISPLAY", display_->name().c_str(), 1);
        setenv("HOME", (scratch_ / "home").c_str(), 1);
        setenv("LOCALAPPDATA", (scratch_ / "local").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (scratch_ / "config").c_str(), 1);
        // A stored session of the seeded demo account: the client starts signed in.
        LocalPrefs prefs;
        prefs.session_token = "demo-session-token";
        prefs.csrf_token = "demo-csrf-token";
        save_prefs(prefs, Environment::process());
    }

    void TearDown() override {
        ::unsetenv("DISPLAY");
        ::unsetenv("LOCALAPPDATA");
        ::unsetenv("XDG_CONFIG_HOME");
    }

    // Runs the window on this thread while `steps` drive it from another.
    void run_client(const std::function<void()>& steps, int width = 1280, int height = 800) {
        width_ = width;
        height_ = height;
        WindowOptions options;
        options.width = width;
        options.height = height;
        options.after_frame = [this](ClientApp& app) { return bridge_.after_frame(app); };
        const std::string base_url = service_.base_url();
        std::thread driver([&] {
            steps();
            bridge_.close();
        });
#if defined(__SANITIZE_ADDRESS__)
        // The OpenGL driver is unloaded when the window closes, and what it keeps cannot
        // be told from a leak any more; the client's own leaks are found by the other tests.
        __lsan_disable();
#endif
        const auto ran = run_app_window(options, [&](const AppCreationContext& given) {
            AppCreationContext creation = given;
            creation.service = ServiceConfig{base_url};
            bridge_.set_repaint(creation.ui_context);
            return create_app(creation, std::nullopt);
        });
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
        driver.join();
        ASSERT_TRUE(ran) << ran.error();
    }

    std::map<std::string, std::string> tools() const {
        return {{"PATH", "/usr/bin:/bin"}, {"DISPLAY", display_->name()}};
    }
    void xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        testing::run_for_output(arguments, tools(), scratch_ / "xdotool.txt");
    }
    const std::string& window() {
        for (int attempt = 0; attempt < 100 && window_.empty(); ++attempt) {
            const std::string found = testing::run_for_output(
                {"xdotool", "search", "--onlyvisible", "--name", "^Halvic$"}, tools(), scratch_ / "search.txt");
            if (!found.empty()) window_ = found.substr(0, found.find('\n'));
            else std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return window_;
    }

    // The window as the X server shows it, at the size it was opened with.
    std::optional<testing::Screenshot> screenshot() {
        const auto xwd = scratch_ / "shot.xwd";
        const auto raw = scratch_ / "shot.rgb";
        std::filesystem::remove(raw);
        testing::run_for_output({"xwd", "-id", window(), "-silent", "-out", xwd.string()}, tools(),
                                scratch_ / "xwd.txt");
        testing::run_for_output({"convert", "xwd:" + xwd.string(), "-depth", "8", "rgb:" + raw.string()}, tools(),
                                scratch_ / "convert.txt");
        const std::string bytes = testing::read_text(raw);
        if (bytes.size() != static_cast<std::size_t>(width_) * height_ * 3) return std::nullopt;
        return testing::Screenshot{width_, height_, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
    }
    // Keeps the last screenshot as a PNG in the temporary folder, to look at after a run.
    void keep_last(const std::string& name) {
        testing::run_for_output({"convert", "xwd:" + (scratch_ / "shot.xwd").string(),
                                 (std::filesystem::temp_directory_path() / (name + ".png")).string()},
                                tools(), scratch_ / "convert.txt");
    }
    // One pixel of the window.
    std::optional<Rgba> pixel(int x, int y) {
        const auto shot = screenshot();
        if (!shot) return std::nullopt;
        return shot->at(x, y);
    }

    // Clicks the centre of the item with that label as the last frame drew it.
    bool click(const std::string& label) {
        std::optional<Item> item;
        for (int attempt = 0; attempt < 50 && !item; ++attempt) {
            item = bridge_.find(label);
            if (!item) {
                bridge_.run([](ClientApp&) {});
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        if (!item) return false;
        const int x = static_cast<int>((item->min.x + item->max.x) * 0.5f);
        const int y = static_cast<int>((item->min.y + item->max.y) * 0.5f);
        xdotool({"mousemove", "--window", window(), std::to_string(x), std::to_string(y), "click", "1"});
        settle();
        return true;
    }
    void type(const std::string& text) {
        xdotool({"type", "--delay", "60", text});
        settle();
    }
    // Ctrl held down across frames, so that the frame that sees "a" also sees Ctrl.
    void select_all() {
        xdotool({"keydown", "ctrl"});
        settle();
        xdotool({"key", "a"});
        settle();
        xdotool({"keyup", "ctrl"});
        settle();
    }
    void settle() {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        bridge_.run([](ClientApp&) {});
    }

    void check_update_banner_margin(int width, int height);

    // How often the service saw a request whose path holds the text.
    std::size_t service_saw(const std::string& path_part) {
        const std::string requests = service_.control("GET", "requests");
        std::size_t count = 0;
        for (auto at = requests.find(path_part); at != std::string::npos; at = requests.find(path_part, at + 1)) ++count;
        return count;
    }

    ScratchFolder scratch_;
    test::LocalService service_;
    std::optional<testing::VirtualDisplay> display_;
    GuiBridge bridge_;
    std::string window_;
    int width_ = 1280, height_ = 800;
};

TEST_F(PanelsClient, InspectorSettingsAndDialogWindowsAgainstTheService) {
    run_client([&] {
        ASSERT_FALSE(window().empty());
        ASSERT_TRUE(bridge_.wait_until([](ClientApp& app) { return app.signed_in && app.realtime_connected; }))
            << "no signed-in session";

        // The rail selects the workshop server: its members show, its first text channel opens.
        ASSERT_TRUE(bridge_.run([](ClientApp& app) { select_server(app, "s-werkstatt"); }));
        ASSERT_TRUE(bridge_.wait_until([](ClientApp& app) {
            return app.members.size() >= 2 && app.selected_channel_id == std::optional<std::string>("c-allgemein");
        }));

        // Searching while typing: one request per keystroke, the newest answer shown.
        ASSERT_TRUE(bridge_.run([](ClientApp& app) { app.inspector = InspectorMode::Search; }));
        ASSERT_TRUE(click("##search_query"));
        type("Plan");
        EXPECT_TRUE(bridge_.wait_until([](ClientApp& app) {
            return !app.search_results.empty() && app.search_query == "Plan" && app.search_sequence == 4;
        })) << "search answers";
        EXPECT_GE(service_saw("\"raw_path\":\"/api/search?"), 4u);

        // A click on another member in the members list opens the conversation with them.
        ASSERT_TRUE(bridge_.run([](ClientApp& app) { app.inspector = InspectorMode::Members; }));
        const auto mara_row = bridge_.query<int>([](ClientApp& app) {
            for (std::size_t i = 0; i < app.members.size(); ++i)
                if (app.members[i].id == "u-mara") return static_cast<int>(i);
            return -1;
        });
        ASSERT_TRUE(mara_row.has_value() && *mara_row >= 0);
        // Rows are in list order; take the row at that position among the members' rows.
        std::vector<Item> rows;
        for (int attempt = 0; attempt < 3 && rows.empty(); ++attempt) {
            bridge_.run([](ClientApp&) {});
            rows = bridge_.all("##member_row");
        }
        ASSERT_GT(rows.size(), static_cast<std::size_t>(*mara_row));
        const Item row = rows[static_cast<std::size_t>(*mara_row)];
        xdotool({"mousemove", "--window", window(), std::to_string(static_cast<int>((row.min.x + row.max.x) / 2)),
                 std::to_string(static_cast<int>((row.min.y + row.max.y) / 2)), "click", "1"});
        EXPECT_TRUE(bridge_.wait_until([](ClientApp& app) {
            return app.selected_channel_id == std::optional<std::string>("d-demo-mara") && app.view == MainView::Chat &&
                   app.inspector == InspectorMode::None;
        })) << "conversation not opened";

        // Settings (the user pod opens them): theme and profile.
        ASSERT_TRUE(bridge_.run([](ClientApp& app) { app.settings_open = true; }));
        ASSERT_TRUE(click("Paper##theme_paper"));
        EXPECT_TRUE(bridge_.wait_until([](ClientApp& app) { return app.prefs.theme == Theme::Paper; }));
        ASSERT_TRUE(bridge_.run([](ClientApp& app) { finish_file_writes(app); }));
        EXPECT_EQ(load_prefs(Environment::process()).theme, Theme::Paper);
        // The whole window is restyled: the central area in Paper's main background.
        std::optional<Rgba> central;
        for (int attempt = 0; attempt < 20 && central != theme_palette(Theme::Paper).bg_main; ++attempt) {
            central = pixel(700, 790);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(central, theme_palette(Theme::Paper).bg_main);
        ASSERT_TRUE(click("##profile_display_name"));
        select_all();
        type("Demo Neu");
        ASSERT_TRUE(click("##profile_custom_status"));
        select_all();
        type("Im Test");
        ASSERT_TRUE(click("Abwesend##presence_idle"));
        ASSERT_TRUE(click("Profil speichern"));
        EXPECT_TRUE(bridge_.wait_until([](ClientApp& app) {
            return app.user && app.user->display_name == "Demo Neu" && app.user->status == std::optional<std::string>("idle") &&
                   app.user->custom_status == std::optional<std::string>("Im Test");
        })) << "profile not saved: "
             << bridge_.query<std::string>([](ClientApp& app) {
                    return app.profile_display_name + " | " + app.profile_status + " | " + app.profile_custom_status +
                           " | toast " + (app.toast ? app.toast->text : std::string("-"));
                }).value_or("?");
        ASSERT_TRUE(bridge_.run([](ClientApp& app) { app.settings_open = false; }));

        // A new server (the rail's "+" opens the window), then a channel in it.
        ASSERT_TRUE(bridge_.run([](ClientApp& app) { app.server_window_open = true; }));
        ASSERT_TRUE(click("##new_server_name"));
        type("Testlabor");
        ASSERT_TRUE(click("Erstellen"));
        EXPECT_TRUE(bridge_.wait_until([](ClientApp& app) {
            const HalvicServer* selected = find_selected_server(app);
            return !app.server_window_open && selected && selected->name == "Testlabor";
        })) << "server not created";
        ASSERT_TRUE(bridge_.run([](ClientApp& app) { app.channel_window_open = true; }));
        ASSERT_TRUE(click("Sprachkanal"));
        ASSERT_TRUE(click("Textkanal"));
        ASSERT_TRUE(click("##new_channel_name"));
        type("planung");
        ASSERT_TRUE(click("Anlegen"));
        EXPECT_TRUE(bridge_.wait_until([](ClientApp& app) {
            const HalvicServer* selected = find_selected_server(app);
            if (!selected || app.channel_window_open) return false;
            for (const HalvicChannel& channel : selected->channels)
                if (channel.name == "planung") return app.selected_channel_id == channel.id;
            return false;
        })) << "channel not created and opened";

        // Joining by invite code.
        ASSERT_TRUE(bridge_.run([](ClientApp& app) { app.server_window_open = true; }));
        ASSERT_TRUE(click("##invite_input"));
        type("GEHEIM42");
        ASSERT_TRUE(click("Beitreten##join_invite"));
        EXPECT_TRUE(bridge_.wait_until([](ClientApp& app) {
            return app.selected_server_id == std::optional<std::string>("s-geheim") && !app.server_window_open;
        })) << "invite not joined";

        // A poll in the workshop's general channel (the composer's poll button opens it).
        ASSERT_TRUE(bridge_.run([](ClientApp& app) {
            select_server(app, "s-werkstatt");
            app.poll_window_open = true;
        }));
        ASSERT_TRUE(click("##poll_question"));
        type("Wann treffen wir uns?");
        ASSERT_TRUE(click("+ Option"));
        for (const char* option : {"Montag", "Dienstag", "Mittwoch"}) {
            std::vector<Item> fields = bridge_.all("##poll_option");
            const std::size_t index = option[0] == 'M' && option[1] == 'o' ? 0 : (option[0] == 'D' ? 1 : 2);
            ASSERT_GT(fields.size(), index);
            xdotool({"mousemove", "--window", window(),
                     std::to_string(static_cast<int>((fields[index].min.x + fields[index].max.x) / 2)),
                     std::to_string(static_cast<int>((fields[index].min.y + fields[index].max.y) / 2)), "click", "1"});
            settle();
            type(option);
        }
        ASSERT_TRUE(click("Veröffentlichen"));
        EXPECT_TRUE(bridge_.wait_until([](ClientApp& app) {
            if (app.poll_window_open || !app.poll_question.empty()) return false;
            for (const HalvicMessage& message : app.messages)
                if (message.poll && message.poll->question == "Wann treffen wir uns?" && message.poll->options.size() == 3)
                    return true;
            return false;
        })) << "poll not published";

        // Friends at home: a request to Tim from the add form, then Jonas's request accepted.
        ASSERT_TRUE(bridge_.run([](ClientApp& app) {
            app.selected_server_id.reset();
            app.selected_channel_id.reset();
            app.view = MainView::Friends;
        }));
        ASSERT_TRUE(click("Hinzufügen##friends_tab_add"));
        ASSERT_TRUE(click("##friend_username"));
        type("tim");
        ASSERT_TRUE(click("Anfrage senden"));
        EXPECT_TRUE(bridge_.wait_until([](ClientApp& app) {
            for (const HalvicFriend& f : app.friends)
                if (f.id == "u-tim" && f.relationship == "pending") return app.friend_username.empty();
            return false;
        })) << "friend request not sent";
        ASSERT_TRUE(click("Anfragen##friends_tab_requests"));
        ASSERT_TRUE(click("Annehmen"));
        EXPECT_TRUE(bridge_.wait_until([](ClientApp& app) {
            for (const HalvicFriend& f : app.friends)
                if (f.id == "u-jonas") return f.relationship == "accepted";
            return false;
        })) << "request not accepted";

        // Discovery: the public server joined from its card.
        std::size_t servers_before = 0;
        ASSERT_TRUE(bridge_.run([&](ClientApp& app) {
            servers_before = app.servers.size();
            app.view = MainView::Discover;
            start_job(app, JobRequest::Discover{app.prefs.session_token});
        }));
        ASSERT_TRUE(bridge_.wait_until([](ClientApp& app) { return !app.discover_servers.empty(); }));
        ASSERT_TRUE(click("Beitreten##discover_join"));
        EXPECT_TRUE(bridge_.wait_until([&](ClientApp& app) { return app.servers.size() == servers_before + 1; }))
            << "public server not joined";

        // Signing out from the settings shows the sign-in screen.
        ASSERT_TRUE(bridge_.run([](ClientApp& app) { app.settings_open = true; }));
        ASSERT_TRUE(click("Abmelden"));
        EXPECT_TRUE(bridge_.wait_until([](ClientApp& app) { return !app.signed_in && !app.settings_open; }));
        bridge_.run([](ClientApp&) {});
        EXPECT_TRUE(bridge_.find("Anmelden###auth_submit").has_value()) << "no sign-in card";
        EXPECT_EQ(service_saw("\"raw_path\":\"/api/auth/logout\""), 1u);
    });
}

// The update banner keeps its inner margin of 16 on both sides: the restart button ends
// 16 points short of the central panel's right edge, with the banner's fill beyond it.
void PanelsClient::check_update_banner_margin(int width, int height) {
    run_client(
        [&] {
            ASSERT_FALSE(window().empty());
            ASSERT_TRUE(bridge_.wait_until([](ClientApp& app) { return app.signed_in; }));
            // At home no inspector is open: the central panel reaches the window's right edge.
            ASSERT_TRUE(bridge_.run([](ClientApp& app) {
                app.inspector = InspectorMode::None;
                app.ready_update = ReadyUpdate{"5.1.0", "/nicht/vorhanden"};
            }));
            settle();
            const std::optional<Item> button = bridge_.find("Jetzt neu starten");
            ASSERT_TRUE(button);
            EXPECT_FLOAT_EQ(button->max.x, static_cast<float>(width - 16));
            const ThemePalette palette = theme_palette(Theme::Graphite);
            const int y = static_cast<int>((button->min.y + button->max.y) / 2);
            const auto shot = screenshot();
            ASSERT_TRUE(shot);
            keep_last("update_banner_" + std::to_string(width));
            // The button's fill, its outline in the last column, then the banner's own fill.
            EXPECT_EQ(shot->at(width - 20, y), palette.accent);
            EXPECT_NE(shot->at(width - 17, y), palette.bg_card);
            for (int x = width - 16; x < width; ++x) EXPECT_EQ(shot->at(x, y), palette.bg_card) << x;
        },
        width, height);
}

TEST_F(PanelsClient, UpdateBannerKeepsItsMarginOnTheRightAt1280By800) { check_update_banner_margin(1280, 800); }
TEST_F(PanelsClient, UpdateBannerKeepsItsMarginOnTheRightAt900By600) { check_update_banner_margin(900, 600); }

// At the smallest window with the member inspector open, a poll with a long question and
// long options keeps inside its card and the card inside its column: the texts wrap, and
// nothing of it lies under the list's scroll bar.
TEST_F(PanelsClient, LongPollWrapsInsideItsColumnAt900By600) {
    constexpr int kWidth = 900, kHeight = 600;
    constexpr int kCentralRight = kWidth - 248;
    const std::string question = "Wie wollen wir den Abschluss des Projekts im kommenden Monat gemeinsam feiern?";
    run_client(
        [&] {
            ASSERT_FALSE(window().empty());
            ASSERT_TRUE(bridge_.wait_until([](ClientApp& app) { return app.signed_in && app.realtime_connected; }));
            ASSERT_TRUE(bridge_.run([](ClientApp& app) { select_server(app, "s-werkstatt"); }));
            ASSERT_TRUE(bridge_.wait_until([](ClientApp& app) {
                return app.inspector == InspectorMode::Members && !app.messages.empty() &&
                       app.selected_channel_id == std::optional<std::string>("c-allgemein");
            }));
            test::HttpOptions post;
            post.headers = {{"Authorization", "Bearer demo-session-token"}, {"X-CSRF-Token", "demo-csrf-token"},
                            {"Content-Type", "application/json"}};
            post.body = R"({"content":"","poll":{"question":")" + question +
                        R"(","options":["Eine Werkstattführung am Samstagvormittag mit anschließendem Mittagessen",)"
                        R"("Ein Abend im Biergarten am Fluss, wenn das Wetter mitspielt","Nein"]}})";
            ASSERT_LT(service_.request("POST", "/api/channels/c-allgemein/messages", post).status, 400);
            ASSERT_TRUE(bridge_.wait_until([&](ClientApp& app) {
                return !app.messages.empty() && app.messages.back().poll && app.messages.back().poll->question == question;
            }));
            settle();

            // The list's area left of its scroll bar, as the toolkit laid it out.
            const auto list_right = bridge_.query<float>([](ClientApp&) {
                for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
                    if (w->Active && std::string_view(w->Name).find("message_list") != std::string_view::npos && w->ScrollbarY)
                        return w->InnerRect.Max.x;
                return -1.0f;
            });
            ASSERT_TRUE(list_right && *list_right > 0) << "no scrolling message list";
            // The new poll's options are the last three (the channel holds another poll).
            std::vector<Item> options = bridge_.all("##poll_vote");
            ASSERT_GE(options.size(), 3u);
            options.erase(options.begin(), options.end() - 3);
            for (const Item& option : options) {
                EXPECT_LE(option.max.x, *list_right - 18 - 10 + 0.5f);
                EXPECT_GE(option.max.y - option.min.y, 28.0f);
            }
            // The long options take more than one line, the short one does not.
            EXPECT_GT(options[0].max.y - options[0].min.y, 28.0f);
            EXPECT_GT(options[1].max.y - options[1].min.y, 28.0f);
            EXPECT_FLOAT_EQ(options[2].max.y - options[2].min.y, 28.0f);

            const ThemePalette palette = theme_palette(Theme::Graphite);
            const auto shot = screenshot();
            ASSERT_TRUE(shot);
            keep_last("long_poll_900");
            // Below the last option lies the card's bottom margin: its fill ends at the card's
            // right edge, inside the row's margin, and none of it reaches the scroll bar.
            const int y = static_cast<int>(options[2].max.y) + 4;
            int right = static_cast<int>(options[2].min.x);
            ASSERT_EQ(shot->at(right, y), palette.bg_card);
            while (right + 1 < kCentralRight && shot->at(right + 1, y) == palette.bg_card) ++right;
            EXPECT_LE(right, static_cast<int>(*list_right) - 18);
            for (int row = static_cast<int>(options[0].min.y) - 30; row <= y; ++row) {
                for (int x = static_cast<int>(*list_right); x < kCentralRight; ++x) {
                    EXPECT_NE(shot->at(x, row), palette.bg_card) << x << ", " << row;
                    EXPECT_NE(shot->at(x, row), palette.text) << x << ", " << row;
                }
            }
        },
        kWidth, kHeight);
}

// Through the window's own input: Escape closes the server menu, a message's menu and its
// reaction submenu; after "Bearbeiten", "Antworten" and "Suche" the keys typed next land in
// the draft or the search field without a click.
TEST_F(PanelsClient, EscapeClosesMenusAndTypingFollowsEditReplyAndSearch) {
    run_client([&] {
        ASSERT_FALSE(window().empty());
        ASSERT_TRUE(bridge_.wait_until([](ClientApp& app) { return app.signed_in && app.realtime_connected; }));
        ASSERT_TRUE(bridge_.run([](ClientApp& app) { select_server(app, "s-werkstatt"); }));
        // The channel's last message is the demo user's own ("Bis später!"), at the list's end.
        ASSERT_TRUE(bridge_.wait_until([](ClientApp& app) {
            return !app.messages.empty() && app.messages.back().author.id == "u-demo" &&
                   app.selected_channel_id == std::optional<std::string>("c-allgemein");
        }));
        ASSERT_TRUE(bridge_.run([](ClientApp& app) { app.inspector = InspectorMode::None; }));
        settle();
        // The rows end at the list's bottom once it scrolls, else where its content ends
        // (8 points of space after the last row and its item spacing).
        const auto list = bridge_.query<Item>([](ClientApp&) {
            for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
                if (w->Active && std::string_view(w->Name).find("message_list") != std::string_view::npos) {
                    const float end = std::min(w->InnerRect.Max.y, w->InnerRect.Min.y + last_message_list_stats().content_height);
                    return Item{"", w->InnerRect.Min, ImVec2(w->InnerRect.Max.x, end)};
                }
            return Item{};
        });
        ASSERT_TRUE(list && list->max.y > list->min.y) << "no message list";
        const std::string row_x = std::to_string(static_cast<int>(list->min.x) + 200);
        const std::string row_y = std::to_string(static_cast<int>(list->max.y) - 8 - 4 - 20);
        const auto open_own_menu = [&] {
            xdotool({"mousemove", "--window", window(), row_x, row_y, "click", "3"});
            settle();
        };
        const auto shown = [&](const std::string& label) {
            bridge_.run([](ClientApp&) {});
            return bridge_.find(label).has_value();
        };
        const auto escape = [&] {
            xdotool({"key", "Escape"});
            settle();
        };

        ASSERT_TRUE(click("\xE2\x8B\xAF##server_menu"));
        ASSERT_TRUE(shown("Einladungslink kopieren"));
        escape();
        EXPECT_FALSE(shown("Einladungslink kopieren")) << "server menu";

        open_own_menu();
        ASSERT_TRUE(shown("Bearbeiten")) << "no menu of the own message";
        escape();
        EXPECT_FALSE(shown("Bearbeiten")) << "message menu";

        open_own_menu();
        ASSERT_TRUE(click("Reagieren"));
        ASSERT_TRUE(shown("👀"));
        escape();
        EXPECT_FALSE(shown("👀")) << "reaction submenu";
        EXPECT_FALSE(shown("Bearbeiten"));

        open_own_menu();
        ASSERT_TRUE(click("Bearbeiten"));
        type(" ok");
        EXPECT_TRUE(bridge_.wait_until([](ClientApp& app) { return app.editing && app.draft == "Bis später! ok"; }))
            << bridge_.query<std::string>([](ClientApp& app) { return app.draft; }).value_or("?");
        escape();

        open_own_menu();
        ASSERT_TRUE(click("Antworten"));
        type("!");
        EXPECT_TRUE(bridge_.wait_until([](ClientApp& app) { return app.replying_to && app.draft == "Bis später! ok!"; }))
            << bridge_.query<std::string>([](ClientApp& app) { return app.draft; }).value_or("?");
        escape();

        ASSERT_TRUE(click("Suche"));
        type("Plan");
        EXPECT_TRUE(bridge_.wait_until([](ClientApp& app) { return app.search_query == "Plan"; }));
        EXPECT_TRUE(bridge_.wait_until([](ClientApp& app) { return app.draft == "Bis später! ok!"; }));
    });
}

}  // namespace
}  // namespace halvic
