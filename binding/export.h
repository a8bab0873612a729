// Marks the module's single public symbol. Everything else is hidden by
// -fvisibility=hidden and, for what the compiler still lets out (template
// instantiations, inline statics), by the linker version script.
#pragma once

#if defined(_WIN32)
#define KEST_EXPORT extern "C" __declspec(dllexport)
#else
#define KEST_EXPORT extern "C" __attribute__((visibility("default")))
#endif
