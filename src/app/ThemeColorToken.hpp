#pragma once
// The theme's named colours as plain values, so that the model can say which colour a state wears
// without knowing any toolkit. The views map each token to its light and dark colour.
#include <array>
#include <string_view>
#include <utility>

namespace norvale {

enum class ThemeColorToken { signal, amber, bg, surface, surface2, text, muted, line, ok, warn, danger };

// Every token in declared order, with its name (the same word as the case).
inline constexpr std::array<std::pair<ThemeColorToken, std::string_view>, 11> themeColorTokens{{
    {ThemeColorToken::signal, "signal"},
    {ThemeColorToken::amber, "amber"},
    {ThemeColorToken::bg, "bg"},
    {ThemeColorToken::surface, "surface"},
    {ThemeColorToken::surface2, "surface2"},
    {ThemeColorToken::text, "text"},
    {ThemeColorToken::muted, "muted"},
    {ThemeColorToken::line, "line"},
    {ThemeColorToken::ok, "ok"},
    {ThemeColorToken::warn, "warn"},
    {ThemeColorToken::danger, "danger"},
}};

}  // namespace norvale
