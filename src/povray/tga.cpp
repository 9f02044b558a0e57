#include "povray/tga.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace korvald_povray {

namespace {

constexpr std::int64_t kFooterSize = 26;
// The footer's signature, its terminating NUL included.
constexpr char kFooterSignature[] = "TRUEVISION-XFILE.";

std::string Failed(const char* call, const std::string& path) {
  return std::string(call) + "(" + path + "): " + std::strerror(errno);
}

// Reads exactly `count` bytes at `offset`; false on an error or an early end.
bool ReadAt(int fd, unsigned char* out, std::size_t count, off_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = pread(fd, out + done, count - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

unsigned Word(const std::array<unsigned char, kTgaHeaderSize>& header, std::size_t at) {
  return header[at] | (static_cast<unsigned>(header[at + 1]) << 8);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int OpenRetrying(const std::string& path, int flags) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::int64_t PlainTgaSize(long width, long height) {
  return kTgaHeaderSize + 3 * static_cast<std::int64_t>(width) * height;
}

std::string CheckTgaFile(const std::string& path, long width, long height) {
  const Descriptor fd(OpenRetrying(path, O_RDONLY));
  if (fd.get() < 0) return Failed("open", path);
  struct stat info;
  if (fstat(fd.get(), &info) != 0) return Failed("fstat", path);
  if (!S_ISREG(info.st_mode)) return path + ": not a regular file";
  const std::int64_t size = info.st_size;
  if (size < kTgaHeaderSize)
    return path + ": truncated, " + std::to_string(size) + " bytes, less than a TGA header";

  std::array<unsigned char, kTgaHeaderSize> header;
  if (!ReadAt(fd.get(), header.data(), header.size(), 0)) return Failed("read", path);
  const unsigned id_length = header[0];
  const unsigned colour_map = header[1];
  const unsigned image_type = header[2];
  const unsigned file_width = Word(header, 12);
  const unsigned file_height = Word(header, 14);
  const unsigned bits = header[16];
  const unsigned descriptor = header[17];

  if (image_type == 9 || image_type == 10 || image_type == 11)
    return path + ": a compressed TGA (type " + std::to_string(image_type) +
           "), not an uncompressed one";
  if (image_type != 2)
    return path + ": TGA image type " + std::to_string(image_type) +
           ", not 2 (uncompressed true colour)";
  if (colour_map != 0) return path + ": a TGA with a colour map";
  if (id_length != 0) return path + ": a TGA with an image ID field";
  if (bits != 24) return path + ": a " + std::to_string(bits) + "-bit TGA, not 24-bit";
  if ((descriptor & 0x0F) != 0)
    return path + ": a TGA with " + std::to_string(descriptor & 0x0F) +
           " alpha bits per pixel, not a plain 24-bit one";
  if ((descriptor & 0xC0) != 0) return path + ": a TGA with interleaved rows";
  if (file_width != static_cast<unsigned long>(width) ||
      file_height != static_cast<unsigned long>(height))
    return path + ": a TGA of " + std::to_string(file_width) + "x" +
           std::to_string(file_height) + ", not " + std::to_string(width) + "x" +
           std::to_string(height);

  const std::int64_t plain = PlainTgaSize(width, height);
  if (size < plain)
    return path + ": truncated, " + std::to_string(size) + " bytes, not " +
           std::to_string(plain);
  if (size == plain) return {};
  // POV-Ray adds a TGA 2.0 extension area and footer behind the pixels.
  std::array<unsigned char, kFooterSize> footer;
  if (size - plain < kFooterSize ||
      !ReadAt(fd.get(), footer.data(), footer.size(), static_cast<off_t>(size - kFooterSize)) ||
      std::memcmp(footer.data() + 8, kFooterSignature, sizeof kFooterSignature) != 0)
    return path + ": " + std::to_string(size - plain) +
           " bytes behind the pixels that are no TGA 2.0 footer";
  return {};
}

std::string CutTgaFile(const std::string& path, long width, long height) {
  const Descriptor fd(OpenRetrying(path, O_WRONLY));
  if (fd.get() < 0) return Failed("open", path);
  if (ftruncate(fd.get(), static_cast<off_t>(PlainTgaSize(width, height))) != 0)
    return Failed("ftruncate", path);
  // The rename that follows must not expose a picture of the right length
  // whose bytes never reached the disk.
  if (fsync(fd.get()) != 0) return Failed("fsync", path);
  return {};
}

}  // namespace korvald_povray
