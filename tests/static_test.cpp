// The release program is linked statically: it has no program interpreter
// and no dynamic section, so it starts without the dynamic loader.

#include "support.hpp"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace asciiflipTest {
namespace {

std::vector<Elf64_Word> segmentTypes(const std::string &image)
{
    Elf64_Ehdr header{};
    EXPECT_GE(image.size(), sizeof header);
    std::memcpy(&header, image.data(), sizeof header);
    EXPECT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0) << "not an ELF file";
    EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);

    std::vector<Elf64_Word> types;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        const std::size_t at = header.e_phoff + i * header.e_phentsize;
        EXPECT_LE(at + sizeof segment, image.size());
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
