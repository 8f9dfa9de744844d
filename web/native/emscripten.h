#pragma once
// Stand-ins for emscripten's macros, for the native compile of the page's sources that
// puts them in compile_commands.json for clang-tidy and for the tests of the page's
// listeners: each JavaScript function becomes a C++ one that does nothing, its body
// dropped.

#define EM_JS(ret, name, params, ...) \
    ret name params {                 \
        return ret();                 \
    }
#define EM_ASYNC_JS(ret, name, params, ...) \
    ret name params {                       \
        return ret();                       \
    }
#define EM_ASM_DOUBLE(...) 0.0
#define EMSCRIPTEN_KEEPALIVE

inline double emscripten_get_now() {
    return 0;
}
