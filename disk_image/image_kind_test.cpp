/*
 * Feeds hand-made file heads to identify_image and checks the kind it answers, then checks the
 * messages and shell commands built from a kind and a path. The small builders at the top return
 * byte vectors that nest, so a CFI track is put together from literal blocks and runs before its
 * length goes in front. Expected messages are compared whole, so a change of wording in the code
 * has to be made here too.
 */
#include "disk_image/image_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace disk_image {
namespace {

using Bytes = std::vector<unsigned char>;

/// `size` zero bytes with `text` written at `at`.
Bytes with(std::size_t size, std::size_t at, const std::string& text) {
  // `text` has to fit in `size` from `at` on, as the writes are not bounds-checked. A plain
  // literal turned into a std::string ends at its first zero byte, so signatures that contain one,
  // such as Teledisk's, are passed with an explicit length.
  Bytes bytes(size, 0);
  for (std::size_t i = 0; i < text.size(); ++i) bytes[at + i] = static_cast<unsigned char>(text[i]);
  return bytes;
}

/// A head with `text` at `at` and the boot signature 55 AA at 510.
Bytes signed_sector(std::size_t at, const std::string& text) {
  Bytes bytes = with(kImageHeadSize, at, text);
  bytes[510] = 0x55;
  bytes[511] = 0xAA;
  return bytes;
}

/// The start of a CFI archive: a track of `length` bytes, then the bytes
/// of its blocks.
Bytes cfi(unsigned length, const Bytes& blocks) {
  // The length is written low byte first and is not checked against `blocks`, which lets a case
  // declare a track longer or shorter than what follows. It must fit in 16 bits.
  Bytes bytes = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8)};
  bytes.insert(bytes.end(), blocks.begin(), blocks.end());
  return bytes;
}

/// A literal block of `count` bytes, the first `first`, the rest 0.
Bytes literal(unsigned count, unsigned char first) {
  // `count` runs from 1 to 0x7FFF: the top bit of the length would mark a run, and a count of 0
  // would make the resize drop `first`. The block takes 2 + `count` bytes, so 512 gives 514.
  Bytes block = {static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8), first};
  block.resize(2 + count, 0);
  return block;
}

/// A run of `count` copies of one byte.
Bytes run(unsigned count) {
  // The 0x80 sets the top bit of the 16-bit length, which marks a run. The block is 3 bytes
  // whatever the count: 512 becomes 00 82 F6.
  return {static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8 | 0x80), 0xF6};
}

// Takes `a` by value, so the caller's block is unchanged and can be used again.
Bytes join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct KindCase {
  const char* name;
  Bytes head;
  ImageKind kind;
};

TEST(IdentifyImage, TellsEachKindByItsFirstBytes) {
  // The blocks take 29 + 3 = 32 bytes and expand to 27 + 9189 = 9216, a multiple of 128. The
  // literal block comes first because the reader wants a jump byte, here 0xEB, at the start of the
  // track.
  const Bytes track = join(literal(27, 0xEB), run(9216 - 27));  // a 9 KiB track, mostly a run
  const KindCase cases[] = {
      {"zeros", Bytes(kImageHeadSize, 0), ImageKind::kRaw},
      {"FAT boot sector", signed_sector(0, "\xEB\x3C\x90mkfs.fat"), ImageKind::kFileSystem},
      {"NTFS boot sector", signed_sector(0, "\xEBR\x90NTFS    "), ImageKind::kFileSystem},
      {"ext2 superblock", with(kImageHeadSize, 1080, "\x53\xEF"), ImageKind::kFileSystem},
      {"DOS partition table", signed_sector(0, "\xFA\x33\xC0"), ImageKind::kPartitionTable},
      {"GUID partition table", with(kImageHeadSize, 512, "EFI PART"), ImageKind::kPartitionTable},
      {"qcow2", with(512, 0, "QFI\xFB\0\0\0\x03"), ImageKind::kQcow},
      {"ImageDisk", with(512, 0, "IMD LibDsk 1.5.9: "), ImageKind::kImageDisk},
      {"Teledisk", with(512, 0, std::string("TD\0\xC6", 4)), ImageKind::kTeledisk},
      {"Teledisk, advanced", with(512, 0, std::string("td\0\xC6", 4)), ImageKind::kTeledisk},
      {"CopyQM", with(512, 0, "CQ\x14"), ImageKind::kCopyQm},
      {"CFI", cfi(static_cast<unsigned>(track.size()), track), ImageKind::kCfi},
      {"VMDK", with(512, 0, "KDMV"), ImageKind::kVmdk},
      {"VMDK descriptor", with(512, 0, "# Disk DescriptorFile\n"), ImageKind::kVmdk},
      {"VHD", with(512, 0, "conectix"), ImageKind::kVhd},
      {"VHDX", with(512, 0, "vhdxfile"), ImageKind::kVhdx},
      {"EWF", with(512, 0, std::string("EVF\x09\x0D\x0A\xFF\x00", 8)), ImageKind::kEwf},
      {"AFF", with(512, 0, std::string("AFF10\r\n\0", 8)), ImageKind::kAff},
      {"VDI", join(with(64, 0, "<<< QEMU VM Virtual Disk Image >>>\n"), {0x7F, 0x10, 0xDA, 0xBE}),
       ImageKind::kVdi},
      {"gzip", with(512, 0, "\x1F\x8B\x08"), ImageKind::kGzip},
      {"xz",
       with(512, 0,
            std::string("\xFD"
                        "7zXZ\0",
                        6)),
       ImageKind::kXz},
      {"bzip2", with(512, 0, "BZh9"), ImageKind::kBzip2},
      {"BZh without a block size", with(512, 0, "BZhx"), ImageKind::kRaw},
      {"zstd", with(512, 0, "\x28\xB5\x2F\xFD"), ImageKind::kZstd},
      {"ZIP", with(512, 0, "PK\x03\x04"), ImageKind::kZip},
      {"empty ZIP", with(22, 0, "PK\x05\x06"), ImageKind::kZip},
      {"7-Zip", with(512, 0, "7z\xBC\xAF\x27\x1C"), ImageKind::kSevenZip},
      {"tar", with(1024, 257, "ustar"), ImageKind::kTar},
      {"PDF", with(512, 0, "%PDF-1.4"), ImageKind::kPdf},
      {"one byte", Bytes(1, 'x'), ImageKind::kRaw},
  };
  for (const KindCase& c : cases) {
    // The file size is set above the head's, so each head counts as the start of a longer file.
    // is_cfi then accepts a track that runs past the head, and the other kinds must be told apart
    // from CFI even under that looser rule.
    EXPECT_EQ(identify_image(c.head.data(), c.head.size(), c.head.size() + 1474560), c.kind)
        << c.name;
  }
  // A file size of 0 is answered before the head is looked at, so a null head is fine here.
  EXPECT_EQ(identify_image(nullptr, 0, 0), ImageKind::kEmpty);
}

// Here the head is the whole file, so a track must end exactly where its length says. With a
// length of 514 the track ends at byte 516, just where the block of 512 does; 600 puts the end at
// 602, past the data, and 300 puts it at 302, inside the block. The case of 300 bytes fits its
// track but expands to less than 512.
TEST(IdentifyImage, TakesCfiOnlyWhenItsFirstTrackAddsUp) {
  const Bytes boot = literal(512, 0xEB);
  const struct {
    const char* name;
    Bytes head;
    ImageKind kind;
  } cases[] = {
      {"a track of one sector", cfi(514, boot), ImageKind::kCfi},
      {"blocks short of the track", cfi(600, boot), ImageKind::kRaw},
      {"blocks past the track", cfi(300, boot), ImageKind::kRaw},
      {"a run first", cfi(3, run(512)), ImageKind::kRaw},
      {"no jump first", cfi(514, literal(512, 0x00)), ImageKind::kRaw},
      {"not whole sectors", cfi(302, literal(300, 0xEB)), ImageKind::kRaw},
      {"a block of nothing", cfi(516, join(boot, {0, 0})), ImageKind::kRaw},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(identify_image(c.head.data(), c.head.size(), c.head.size()), c.kind) << c.name;
  }
  // A track longer than the head is taken on the blocks the head holds.
  const Bytes long_track = cfi(60000, join(boot, literal(5000, 0)));
  // The track would end at 60002. The second block starts at 516 and ends at 5518, past the 4096
  // bytes of the head, so the walk stops there with nothing wrong found. That counts as CFI when
  // the file is longer than the head, and as raw when the head is all there is.
  EXPECT_EQ(identify_image(long_track.data(), kImageHeadSize, 100000), ImageKind::kCfi);
  EXPECT_EQ(identify_image(long_track.data(), kImageHeadSize, kImageHeadSize), ImageKind::kRaw);
}

TEST(DescribeImage, SaysWhatEveryKindIs) {
  // Walks the enumerators by number, which relies on kRaw being the first, kPdf the last and no
  // gaps between them. A kind added after kPdf would not be checked unless this bound moves with
  // it. A kind without an entry in the description table gives an empty string.
  for (int kind = static_cast<int>(ImageKind::kRaw); kind <= static_cast<int>(ImageKind::kPdf);
       ++kind) {
    EXPECT_NE(describe_image(static_cast<ImageKind>(kind)), "") << kind;
  }
}

TEST(ReadThroughOwnLibrary, IsQcowAndTheFloppyArchives) {
  for (ImageKind kind : {ImageKind::kQcow, ImageKind::kImageDisk, ImageKind::kTeledisk,
                         ImageKind::kCopyQm, ImageKind::kCfi}) {
    EXPECT_TRUE(read_through_own_library(kind)) << describe_image(kind);
  }
  for (ImageKind kind :
       {ImageKind::kRaw, ImageKind::kVmdk, ImageKind::kVhd, ImageKind::kVdi, ImageKind::kGzip}) {
    EXPECT_FALSE(read_through_own_library(kind)) << describe_image(kind);
  }
}

// The paths exercise how the output name is made: the last extension gives way to .img, a file
// already named .img gets .raw after it so that the command does not write over its input, and a
// dot in a folder's name is not taken for an extension. A compressed file with its tool's suffix
// is unpacked with -k; without it, the output is redirected to a name made the same way.
TEST(Refusal, SaysWhatTheFileIsAndHowToMakeItRaw) {
  const struct {
    ImageKind kind;
    const char* path;
    const char* expected;
  } cases[] = {
      {ImageKind::kVdi, "disk.vdi",
       "a VirtualBox disk image (VDI), which is not read: convert it with qemu-img convert -O raw "
       "disk.vdi disk.img"},
      {ImageKind::kVdi, "old/disk.img",
       "a VirtualBox disk image (VDI), which is not read: convert it with qemu-img convert -O raw "
       "old/disk.img old/disk.img.raw"},
      {ImageKind::kVdi, "my.disks/disk",
       "a VirtualBox disk image (VDI), which is not read: convert it with qemu-img convert -O raw "
       "my.disks/disk my.disks/disk.img"},
      {ImageKind::kGzip, "disk.img.gz",
       "a gzip-compressed file: unpack it first with gunzip -k disk.img.gz"},
      {ImageKind::kGzip, "disk.img",
       "a gzip-compressed file: unpack it first with gunzip -c disk.img >disk.img.raw"},
      {ImageKind::kXz, "disk.img.xz",
       "an xz-compressed file: unpack it first with unxz -k disk.img.xz"},
      {ImageKind::kBzip2, "disk.img.bz2",
       "a bzip2-compressed file: unpack it first with bunzip2 -k disk.img.bz2"},
      {ImageKind::kZstd, "disk.zst",
       "a zstd-compressed file: unpack it first with unzstd -k disk.zst"},
      {ImageKind::kZip, "my disk.zip", "a ZIP archive: unpack it first with unzip 'my disk.zip'"},
      {ImageKind::kSevenZip, "disk.7z", "a 7-Zip archive: unpack it first with 7z x disk.7z"},
      {ImageKind::kTar, "disk.tar", "a tar archive: unpack it first with tar -xf disk.tar"},
      {ImageKind::kEmpty, "disk.img", "an empty file, not a disk image"},
      {ImageKind::kPdf, "disk.img", "a PDF document, not a disk image"},
      {ImageKind::kRaw, "disk.img", "no partition table or file system found"},
      {ImageKind::kPartitionTable, "disk.img",
       "a disk with a partition table, but no file system found in its partitions"},
      {ImageKind::kFileSystem, "disk.img",
       "a file system that the library does not read (raw says)"},
      {ImageKind::kVmdk, "disk.vmdk",
       "a VMware disk image (VMDK) that holds no partition table or file system the library "
       "reads (detection says)"},
      {ImageKind::kImageDisk, "a.imd",
       "an ImageDisk floppy image (IMD) that holds no partition table or file system the "
       "library reads (raw says)"},
  };
  for (const auto& c : cases) {
    // The two reasons differ so that the message shows which was used: VMDK, a container the
    // library opens by its format, takes the detected one, while ImageDisk and a bare file system
    // take the raw one.
    EXPECT_EQ(refusal(c.kind, c.path, "raw says", "detection says"), c.expected) << c.path;
  }
}

// When the text opens with the library's general phrase, just the cause in brackets is kept, and
// it is dropped too if it begins with "Sector offset" or "tsk_img_read". Text with any other
// opening is kept whole.
TEST(Refusal, KeepsOnlyTheCauseOfTheLibrarysWordForNoFileSystem) {
  const struct {
    const char* said;
    const char* expected;
  } cases[] = {
      {"Cannot determine file system type", "a file system that the library does not read"},
      {"Cannot determine file system type (Sector offset: 2048)",
       "a file system that the library does not read"},
      {"Cannot determine file system type (tsk_img_read - 0)",
       "a file system that the library does not read"},
      {"Cannot determine file system type (libqcow_file_read_buffer_at_offset: unable to read "
       "buffer)",
       "a file system that the library does not read (libqcow_file_read_buffer_at_offset: "
       "unable to read buffer)"},
      {"FAT: invalid sector size",
       "a file system that the library does not read (FAT: invalid "
       "sector size)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(ImageKind::kFileSystem, "disk.img", c.said, ""), c.expected) << c.said;
  }
}

// The message ends with what conversion_command returns, so it suits kinds that have a command.
// The upper-case .TD0 is cut like any other extension, since the last dot decides.
TEST(RefusalWithoutLibrary, NamesTheLibraryAndTheConversion) {
  EXPECT_EQ(refusal_without_library(ImageKind::kQcow, "disk.qcow2", "libqcow"),
            "a QEMU disk image (qcow2), which this build does not read (it is built without "
            "libqcow): convert it with qemu-img convert -O raw disk.qcow2 disk.img");
  EXPECT_EQ(refusal_without_library(ImageKind::kTeledisk, "DISK.TD0", "libdsk"),
            "a Teledisk floppy image (TD0), which this build does not read (it is built without "
            "libdsk): convert it with dsktrans -itype tele -otype raw DISK.TD0 DISK.img");
}

TEST(ShellWord, QuotesAllButPlainNames) {
  EXPECT_EQ(shell_word("dir/disk-1_a.img"), "dir/disk-1_a.img");
  EXPECT_EQ(shell_word("my disk.img"), "'my disk.img'");
  // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote is
  // added and the word is opened again.
  EXPECT_EQ(shell_word("it's.img"), "'it'\\''s.img'");
  EXPECT_EQ(shell_word("$(rm).img"), "'$(rm).img'");
  // Without the quotes an empty path would vanish from the command line instead of being one word.
  EXPECT_EQ(shell_word(""), "''");
}

}  // namespace
}  // namespace disk_image
