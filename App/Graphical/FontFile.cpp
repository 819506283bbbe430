#include "App/Graphical/FontFile.h"

#include <fontconfig/fontconfig.h>

#include <memory>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::App::Graphical {

namespace {

constexpr FcChar32 ProbeCharacter = 0x4E2D;  // 中

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

std::optional<FontFile> MatchChinese() {
    if (FcInit() == FcFalse) return std::nullopt;
    Pattern wanted(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=zh-cn")));
    if (!wanted) return std::nullopt;
    FcConfigSubstitute(nullptr, wanted.get(), FcMatchPattern);
    FcDefaultSubstitute(wanted.get());
    FcResult result = FcResultNoMatch;
    const Pattern match(FcFontMatch(nullptr, wanted.get(), &result));
    if (!match || result != FcResultMatch) return std::nullopt;
    FcCharSet* characters = nullptr;
    if (FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &characters) != FcResultMatch ||
        FcCharSetHasChar(characters, ProbeCharacter) == FcFalse) {
        return std::nullopt;
    }
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
    return FontFile{reinterpret_cast<const char*>(file), index};
}

}  // namespace

FontFile FontFile::Find(const std::optional<std::filesystem::path>& chosen) {
    if (chosen) {
        if (!std::filesystem::is_regular_file(*chosen)) {
            throw FileNotFoundException("The font file '" + chosen->string() +
                                        "' given with --font does not exist; name a .ttf, .otf or .ttc file.");
        }
        return FontFile{*chosen, 0};
    }
    if (auto found = MatchChinese()) return *found;
    throw FileNotFoundException(
        "No font with Chinese characters was found through fontconfig; install one (apt-get install "
        "fonts-wqy-microhei or fonts-noto-cjk) or name a font file with --font.");
}

}  // namespace Kelvane::App::Graphical
