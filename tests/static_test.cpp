// The release program is linked statically: it has no program interpreter
// and no dynamic section, so it starts without the dynamic loader.

#include "support.hpp"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace asciiflipTest {
namespace {

// The types of the segments of an ELF image of one class, read with that
// class's headers; empty, after a failed expectation, when the image is cut
// short.
template <typename Header, typename Segment>
std::vector<std::uint32_t> segmentTypesOf(const std::string &image)
{
    Header header{};
    if (image.size() < sizeof header) {
        ADD_FAILURE() << "too short for an ELF header: " << image.size() << " bytes";
        return {};
    }
    std::memcpy(&header, image.data(), sizeof header);
    std::vector<std::uint32_t> types;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        Segment segment{};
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

// The types of the program's segments, whichever ELF class it is of.
std::vector<std::uint32_t> segmentTypes(const std::string &image)
{
    if (image.size() <= EI_CLASS || image.compare(0, SELFMAG, ELFMAG) != 0) {
        ADD_FAILURE() << "not an ELF file";
        return {};
    }
    switch (image[EI_CLASS]) {
    case ELFCLASS32:
        return segmentTypesOf<Elf32_Ehdr, Elf32_Phdr>(image);
    case ELFCLASS64:
        return segmentTypesOf<Elf64_Ehdr, Elf64_Phdr>(image);
    default:
        ADD_FAILURE() << "an ELF file of an unknown class, " << static_cast<int>(image[EI_CLASS]);
        return {};
    }
}

TEST(StaticBuild, HasNoDynamicSectionAndNoInterpreter)
{
    const std::vector<std::uint32_t> types = segmentTypes(readFile(ASCIIFLIP_PATH));

    ASSERT_FALSE(types.empty());
    for (const std::uint32_t type : types) {
        EXPECT_NE(type, static_cast<std::uint32_t>(PT_DYNAMIC));
        EXPECT_NE(type, static_cast<std::uint32_t>(PT_INTERP));
    }
}

}  // namespace
}  // namespace asciiflipTest
