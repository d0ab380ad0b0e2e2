// FILE operands: opened up front with one message per failure, then read in turn, each
// read from one file only, with the name and number of the file it came from.
#include "io/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A scratch folder with the files the tests read.
class Folder {
 public:
  // Makes a folder of its own for each object, so tests running at the same time don't share file
  // names.
  Folder() {
    // mkdtemp writes the unique name over the six X's in place, so the template has to be a
    // writable array and not a string literal.
    std::array<char, 32> name_template{"/tmp/ohmcalc-files-XXXXXX"};
    path_ = ::mkdtemp(name_template.data());
  }
  // A copy would unlink the same files and remove the same folder when destroyed, while the other
  // object still used them.
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    // rmdir removes only an empty folder, so the files go first. A file put there without add()
    // would keep the folder on disk.
    for (const std::string& file : files_) ::unlink(file.c_str());
    ::rmdir(path_.c_str());
  }
  // Returns the full path, ready to use as an operand. The stream is a temporary, destroyed at the
  // end of its statement, so the content is flushed and the file closed before a test opens it.
  std::string add(const std::string& name, const std::string& content) {
    files_.push_back(path_ + "/" + name);
    std::ofstream{files_.back(), std::ios::binary} << content;
    return files_.back();
  }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

struct Read {
  std::string bytes;
  std::string name;
  // Counts from 1 in the order the files were given, including empty ones that yield no read.
  std::size_t file_number;
};

// Reads `source` to its end in reads of at most `size` bytes.
std::vector<Read> read_all(io::FileSource& source, std::size_t size) {
  std::vector<Read> reads;
  std::vector<char> buffer(size);
  for (;;) {
    // Name and number are asked for after each read because they describe the file those bytes
    // came from. A size of 0 ends the loop.
    const io::Source::Result got = source.read(buffer);
    EXPECT_EQ(got.error, 0);
    if (got.size == 0) return reads;
    reads.push_back(
        {std::string(buffer.data(), got.size), std::string{source.name()}, source.file_number()});
  }
}

// The size assertion returns from this helper before the loop could index past the shorter vector;
// the calling test carries on.
void expect_reads(const std::vector<Read>& reads, const std::vector<Read>& expected) {
  ASSERT_EQ(reads.size(), expected.size());
  for (std::size_t n = 0; n < reads.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(reads[n].bytes, expected[n].bytes);
    EXPECT_EQ(reads[n].name, expected[n].name);
    EXPECT_EQ(reads[n].file_number, expected[n].file_number);
  }
}

// Uses EXPECT because ASSERT returns without a value, which a function returning a FileSource
// can't do.
[[nodiscard]] io::FileSource source_of(const std::vector<std::string>& operands) {
  io::OpenedFiles opened = io::open_files(operands);
  EXPECT_TRUE(opened.errors.empty());
  EXPECT_EQ(opened.files.size(), operands.size());
  return io::FileSource{std::move(opened.files)};
}

TEST(Files, ALargeReadStopsAtTheEndOfEachFile) {
  Folder folder;
  const std::string a = folder.add("a", "2 4\n");
  const std::string empty = folder.add("empty", "");
  const std::string b = folder.add("b", "3 2\n-1\n");
  io::FileSource source = source_of({a, empty, b});
  // Before the first read the number is still 0, while the name is already that of the first file.
  EXPECT_EQ(source.file_number(), 0U);
  EXPECT_EQ(source.name(), a);
  // The empty file is passed over, but still counts as the second file.
  expect_reads(read_all(source, 4096), {{"2 4\n", a, 1}, {"3 2\n-1\n", b, 3}});
  std::array<char, 8> buffer{};
  EXPECT_EQ(source.read(buffer).size, 0U) << "the end of the last file stays the end";
}

TEST(Files, SmallReadsSplitFilesButNeverJoinThem) {
  Folder folder;
  const std::string a = folder.add("a", "2 4\n");
  const std::string b = folder.add("b", "3 2\n-1\n");
  io::FileSource source = source_of({a, b});
  // The four bytes of a come as 3 + 1: the second read returns just the newline, though it has
  // room for two bytes of b. The seven bytes of b then come as 3 + 3 + 1.
  expect_reads(read_all(source, 3),
               {{"2 4", a, 1}, {"\n", a, 1}, {"3 2", b, 2}, {"\n-1", b, 2}, {"\n", b, 2}});
}

TEST(Files, StandardInputIsNamedAndNeverClosed) {
  for (const std::vector<std::string>& operands :
       {std::vector<std::string>{}, std::vector<std::string>{"-"}}) {
    SCOPED_TRACE(operands.size());
    io::OpenedFiles opened = io::open_files(operands);
    EXPECT_TRUE(opened.errors.empty());
    ASSERT_EQ(opened.files.size(), 1U);
    EXPECT_EQ(opened.files[0].name(), "<stdin>");
    EXPECT_EQ(opened.files[0].fd(), STDIN_FILENO);
    // close() must leave this descriptor open; fcntl with F_GETFD returns -1 on a closed one.
    opened.files[0].close();
    EXPECT_NE(::fcntl(STDIN_FILENO, F_GETFD), -1) << "standard input was closed";
  }
}

TEST(Files, StandardInputIsTheGivenSourceWhereOneIsGiven) {
  Folder folder;
  const std::string a = folder.add("a", "2 4\n");
  io::OpenedFiles opened = io::open_files(std::vector<std::string>{"-", a, "-"});
  ASSERT_TRUE(opened.errors.empty());
  // Each "-" reads the given source to its end; a second reads its end again.
  io::MemorySource standard_input{"3 2\n", 2};
  io::FileSource source{std::move(opened.files), standard_input};
  // The memory source gives two bytes at a time despite the room for 4096. The last "-" finds it
  // at its end, so no read carries number 3.
  expect_reads(read_all(source, 4096),
               {{"3 ", "<stdin>", 1}, {"2\n", "<stdin>", 1}, {"2 4\n", a, 2}});
}

TEST(Files, EveryOperandThatCannotBeReadIsReported) {
  Folder folder;
  const std::string a = folder.add("a", "2 4\n");
  const std::string missing = folder.path() + "/missing";
  // The readable file sits between failing ones, to show that a failure doesn't stop later
  // operands from being opened and that messages keep operand order.
  const std::vector<std::string> operands{missing, a, folder.path(), a + "/under-a-file"};
  const io::OpenedFiles opened = io::open_files(operands);
  EXPECT_EQ(opened.errors, (std::vector<std::string>{missing + ": No such file or directory",
                                                     folder.path() + ": Is a directory",
                                                     a + "/under-a-file: Not a directory"}));
  ASSERT_EQ(opened.files.size(), 1U);
  EXPECT_EQ(opened.files[0].name(), a);
}

TEST(Files, AFailedReadNamesItsFileAndIsNotPassedOver) {
  Folder folder;
  const std::string b = folder.add("b", "3 2\n");
  std::vector<io::InputFile> files;
  // A directory opened behind the operand check, so that its first read fails.
  files.emplace_back("dir", ::open(folder.path().c_str(), O_RDONLY | O_CLOEXEC));
  files.emplace_back(b, ::open(b.c_str(), O_RDONLY | O_CLOEXEC));
  io::FileSource source{std::move(files)};
  std::array<char, 64> buffer{};
  // The second attempt must meet the same error again instead of moving on to b, which is
  // readable.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const io::Source::Result got = source.read(buffer);
    EXPECT_EQ(got.error, EISDIR);
    EXPECT_EQ(got.size, 0U);
    EXPECT_EQ(source.name(), "dir");
    EXPECT_EQ(source.file_number(), 1U);
  }
}

// Input counts lines afresh in each file, and names the file the current byte is from.
TEST(Files, InputCountsLinesInEachFile) {
  Folder folder;
  const std::string a = folder.add("a", "2\n4\n");
  const std::string b = folder.add("b", "3\n2");
  io::FileSource source = source_of({a, b});
  io::StringSink sink;
  io::Output out{sink, false};
  io::Input in{source, out};
  struct Seen {
    char byte;
    std::uint64_t line;
    std::string name;
  };
  const std::vector<Seen> expected{{'2', 1, a}, {'\n', 1, a}, {'4', 2, a}, {'\n', 2, a},
                                   {'3', 1, b}, {'\n', 1, b}, {'2', 2, b}};
  for (const Seen& e : expected) {
    SCOPED_TRACE(std::string{"byte "} + e.byte);
    // Peeking leaves the byte in place, so line and name are checked before advance() moves past
    // it.
    ASSERT_EQ(in.peek(), e.byte);
    EXPECT_EQ(in.line(), e.line);
    EXPECT_EQ(in.name(), e.name);
    in.advance();
  }
  EXPECT_EQ(in.peek(), -1);
}

}  // namespace
