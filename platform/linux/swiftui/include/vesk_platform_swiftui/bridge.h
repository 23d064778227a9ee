/* The exported C functions through which framework code embeds a named provider view in the
 * native view tree and feeds it new properties. Main thread only. Texts are NUL-terminated
 * UTF-8. */
#ifndef VESK_PLATFORM_SWIFTUI_BRIDGE_H
#define VESK_PLATFORM_SWIFTUI_BRIDGE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Makes (or, for a key made before, reuses) the hosting view of the named view with the given
 * properties; `props` and `key` may be null. Returns a `vesk_platform_swiftui::View` carrying one
 * retain that the caller owns. A keyed view stays alive for the rest of the process. */
void* vesk_swiftui_make(const char* name, const char* props, const char* key);

/* Gives a view made by `vesk_swiftui_make` new properties; does nothing for any other view. */
void vesk_swiftui_update(void* view, const char* props);

#ifdef __cplusplus
}
#endif

#endif
