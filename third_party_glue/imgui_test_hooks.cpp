// Definitions of the test-engine hooks that Dear ImGui calls when built with
// IMGUI_ENABLE_TEST_ENGINE (signatures from imgui_internal.h of 1.86).
#include "imgui_test_hooks.h"

#include "imgui_internal.h"

HalvicImguiItemHook halvic_imgui_item_hook = nullptr;
void* halvic_imgui_item_hook_user = nullptr;

void halvic_imgui_enable_item_hooks(ImGuiContext* context, bool enable) {
  if (context == nullptr) context = ImGui::GetCurrentContext();
  if (context != nullptr) context->TestEngineHookItems = enable;
}

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, const ImRect& bb, ImGuiID id) {
  const HalvicImguiItemHook hook = halvic_imgui_item_hook;
  if (hook == nullptr) return;
  const HalvicImguiItemEvent event{HalvicImguiItemEvent::Kind::Add, ctx, id, bb.Min, bb.Max,
                                   nullptr, 0};
  hook(halvic_imgui_item_hook_user, event);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label,
                                  ImGuiItemStatusFlags flags) {
  const HalvicImguiItemHook hook = halvic_imgui_item_hook;
  if (hook == nullptr) return;
  HalvicImguiItemEvent event{HalvicImguiItemEvent::Kind::Info, ctx, id, ImVec2(0, 0),
                             ImVec2(0, 0), label, flags};
  // Widgets report their info right after ItemAdd, so the last item is this one.
  if (ctx != nullptr && ctx->LastItemData.ID == id) {
    event.min = ctx->LastItemData.Rect.Min;
    event.max = ctx->LastItemData.Rect.Max;
  }
  hook(halvic_imgui_item_hook_user, event);
}

// ImGui's own debug log lines; not needed by our harness.
void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

// Used by the Metrics window to show labels; we keep no item table.
const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }
