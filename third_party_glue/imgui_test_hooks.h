#pragma once
// Dear ImGui is built with IMGUI_ENABLE_TEST_ENGINE, so it reports every item it
// lays out through a few hook functions. These default definitions forward the
// item reports to one settable callback, which lets a GUI test harness find
// widgets by label and position without a test engine.
#include "imgui.h"

struct ImGuiContext;

// One item report. `kind` Add comes from ItemAdd (id and rectangle, no label);
// Info follows from the widget with its full label (including any "##" part) and
// status flags, and the rectangle of the item when ImGui still has it.
struct HalvicImguiItemEvent {
  enum class Kind { Add, Info };
  Kind kind;
  ImGuiContext* context;
  ImGuiID id;
  ImVec2 min;         // rectangle in screen coordinates; zero when unknown
  ImVec2 max;
  const char* label;  // Info only; may be null; valid during the call only
  int status_flags;   // ImGuiItemStatusFlags, Info only
};

using HalvicImguiItemHook = void (*)(void* user, const HalvicImguiItemEvent& event);

// The callback and its user pointer; null means no reports (the default).
extern HalvicImguiItemHook halvic_imgui_item_hook;
extern void* halvic_imgui_item_hook_user;

// ImGui calls the hooks only for a context whose TestEngineHookItems is set; this
// sets or clears it on `context` (the current one when null).
void halvic_imgui_enable_item_hooks(ImGuiContext* context, bool enable);
