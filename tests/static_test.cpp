// The release program is linked statically: it has no program interpreter
// and no dynamic section, so it starts without the dynamic loader.

#include "support.hpp"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace asciiflipTest {
namespace {

// The types of the program's segments; empty, after a failed expectation,
// when the file is too short or not a 64-bit ELF file.
std::vector<Elf64_Word> segmentTypes(const std::string &image)
{
    Elf64_Ehdr header{};
    if (image.size() < sizeof header) {
        ADD_FAILURE() << "too short for an ELF header: " << image.size() << " bytes";
        return {};
    }
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << "not a 64-bit ELF file";
        return {};
    }

    std::vector<Elf64_Word> types;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        const std::size_t at = header.e_phoff + (i * header.e_phentsize);
        if (at > image.size() || image.size() - at < sizeof segment) {
            ADD_FAILURE() << "program header " << i << " lies past the end of the file";
            return {};
        }
        std::memcpy(&segment, image.data() + at, sizeof segment);
        types.push_back(segment.p_type);
    }
    return types;
}

TEST(StaticBuild, HasNoDynamicSectionAndNoInterpreter)
{
    const std::vector<Elf64_Word> types = segmentTypes(readFile(ASCIIFLIP_PATH));

    ASSERT_FALSE(types.empty());
    for (const Elf64_Word type : types) {
        EXPECT_NE(type, static_cast<Elf64_Word>(PT_DYNAMIC));
        EXPECT_NE(type, static_cast<Elf64_Word>(PT_INTERP));
    }
}

}  // namespace
}  // namespace asciiflipTest
