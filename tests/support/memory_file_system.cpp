/*
 * Holds the tree as one flat map from normalized path to node, while each directory node also
 * lists its children's names in the order added. place and remove keep the map and those lists in
 * step, and read_directory depends on that. An open file shares ownership of its node, so it
 * outlives removal or replacement of the path; an open directory keeps just a path and a position
 * and looks the node up again at each read. Building and inspection calls bypass handles and
 * permissions, while the FileSystem calls check them and return errno values. Writes and tree
 * changes also maintain a running byte total, which the capacity limit uses.
 */
#include "support/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace slotput::test_support {

using platform::EntryStatus;
using platform::EntryType;
using platform::OpenMode;

namespace {

constexpr std::uint64_t kBlock = 4096;
constexpr std::uint64_t kDefaultFreeSpace = std::uint64_t{1} << 30;

}  // namespace

// ---- contents ----------------------------------------------------------------

void MemoryFileSystem::Data::write(std::uint64_t offset, const char* bytes, std::size_t count) {
  // Goes block by block. Ten bytes at offset 4090 put 6 at the end of block 0 and 4 at the start
  // of block 1, and the size becomes at least 4100.
  for (std::size_t written = 0; written < count;) {
    const std::uint64_t at = offset + written;
    std::string& block = blocks[at / kBlock];
    // Gives a new block its full length in zeros, so the copy below stays inside it; a block that
    // exists already is left unchanged.
    block.resize(kBlock, '\0');
    const std::size_t in_block = at % kBlock;
    const std::size_t n = std::min<std::size_t>(count - written, kBlock - in_block);
    std::memcpy(block.data() + in_block, bytes + written, n);
    written += n;
  }
  size = std::max(size, offset + count);
}

// Does not look at size, so the caller must clip count to the end of the file, as pread does.
void MemoryFileSystem::Data::read(std::uint64_t offset, char* bytes, std::size_t count) const {
  for (std::size_t got = 0; got < count;) {
    const std::uint64_t at = offset + got;
    const std::size_t in_block = at % kBlock;
    const std::size_t n = std::min<std::size_t>(count - got, kBlock - in_block);
    const auto block = blocks.find(at / kBlock);
    if (block == blocks.end()) {
      std::memset(bytes + got, 0, n);
    } else {
      std::memcpy(bytes + got, block->second.data() + in_block, n);
    }
    got += n;
  }
}

// ---- paths -------------------------------------------------------------------

std::string MemoryFileSystem::normal(const std::string& path) {
  std::string out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + start, end - start);
    if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    start = end + 1;
  }
  return out.empty() ? "/" : out;
}

// Expects a path from normal: "/a/b" gives "/a", and "/a" gives "/" where the plain substring
// would be empty.
std::string MemoryFileSystem::parent_of(const std::string& normal_path) {
  const auto slash = normal_path.rfind('/');
  return slash == 0 ? "/" : normal_path.substr(0, slash);
}

std::string MemoryFileSystem::leaf_of(const std::string& normal_path) {
  return normal_path.substr(normal_path.rfind('/') + 1);
}

int MemoryFileSystem::find(const std::string& path, std::shared_ptr<Node>& out) const {
  const std::string target = normal(path);
  // Every directory on the way must exist and be a directory.
  for (std::size_t slash = target.find('/', 1); slash != std::string::npos;
       slash = target.find('/', slash + 1)) {
    const auto step = nodes_.find(target.substr(0, slash));
    if (step == nodes_.end()) return ENOENT;
    if (step->second->type != EntryType::directory) return ENOTDIR;
  }
  const auto found = nodes_.find(target);
  if (found == nodes_.end()) return ENOENT;
  out = found->second;
  return 0;
}

// ---- building ----------------------------------------------------------------

MemoryFileSystem::Node& MemoryFileSystem::place(const std::string& path, Node node) {
  const std::string target = normal(path);
  if (target == "/") throw std::logic_error("MemoryFileSystem: the root cannot be replaced");
  const std::string parent = parent_of(target);
  const auto up = nodes_.find(parent);
  if (up == nodes_.end()) {
    // Recurses through place until it meets an entry that exists; the root ends it at the latest.
    // For "/a/b/c" in an empty tree, "/a" is made first, then "/a/b".
    add_directory(parent);
  } else if (up->second->type != EntryType::directory) {
    throw std::logic_error("MemoryFileSystem: " + parent + " is not a directory");
  }
  // A replaced entry keeps its name's place in the directory.
  erase_tree(target);
  auto fresh = std::make_shared<Node>(std::move(node));
  fresh->version = ++last_version_;
  bytes_held_ += fresh->data.size;
  nodes_[target] = fresh;
  // Looks the parent up afresh, because `up` is still the end iterator when the parent was just
  // made.
  auto& siblings = nodes_.at(parent)->children;
  if (std::find(siblings.begin(), siblings.end(), leaf_of(target)) == siblings.end()) {
    siblings.push_back(leaf_of(target));
  }
  return *fresh;
}

// Leaves the parent's list of children alone: place wants the name kept, remove takes it out
// itself. Both refuse "/" before they call this.
void MemoryFileSystem::erase_tree(const std::string& target) {
  const auto below = target + "/";
  for (auto it = nodes_.lower_bound(target); it != nodes_.end();) {
    // The added slash keeps a sibling such as "/ab" from being taken for something below "/a".
    if (it->first == target || it->first.starts_with(below)) {
      bytes_held_ -= it->second->data.size;
      it = nodes_.erase(it);
    } else if (it->first.starts_with(target)) {
      ++it;  // a sibling such as "/a.b" that sorts between "/a" and "/a/"
    } else {
      break;
    }
  }
}

void MemoryFileSystem::add_directory(const std::string& path, bool writable) {
  const auto found = nodes_.find(normal(path));
  // This branch also serves "/", which exists as a directory from the start, so its write
  // permission can be changed although place refuses it.
  if (found != nodes_.end() && found->second->type == EntryType::directory) {
    found->second->writable = writable;
    return;
  }
  place(path, Node{EntryType::directory, writable, {}, {}});
}

void MemoryFileSystem::add_file(const std::string& path, std::string_view contents, bool writable) {
  Node node{EntryType::regular, writable, {}, {}};
  // Fills the node before place, which adds its size to the total. The capacity is not checked
  // here; it limits pwrite alone.
  node.data.write(0, contents.data(), contents.size());
  place(path, std::move(node));
}

void MemoryFileSystem::add_other(const std::string& path) {
  place(path, Node{EntryType::other, true, {}, {}});
}

void MemoryFileSystem::set_writable(const std::string& path, bool writable) {
  std::shared_ptr<Node> node;
  if (find(path, node) != 0) throw std::logic_error("MemoryFileSystem: no entry " + path);
  // Affects later opens and creations. A handle already open for writing goes on working, as
  // pwrite looks at its mode and not at this flag.
  node->writable = writable;
}

void MemoryFileSystem::remove(const std::string& path) {
  const std::string target = normal(path);
  if (target == "/") throw std::logic_error("MemoryFileSystem: the root cannot be removed");
  // A path with no entry passes through without effect or error.
  erase_tree(target);
  const auto up = nodes_.find(parent_of(target));
  // A name left behind here would make read_directory look up a node that is gone, and nodes_.at
  // would throw.
  if (up != nodes_.end()) std::erase(up->second->children, leaf_of(target));
}

// ---- inspection --------------------------------------------------------------

bool MemoryFileSystem::exists(const std::string& path) const {
  return nodes_.count(normal(path)) != 0;
}

std::uint64_t MemoryFileSystem::version(const std::string& path) const {
  const auto found = nodes_.find(normal(path));
  return found == nodes_.end() ? 0 : found->second->version;
}

std::optional<EntryType> MemoryFileSystem::type(const std::string& path) const {
  const auto found = nodes_.find(normal(path));
  if (found == nodes_.end()) return std::nullopt;
  return found->second->type;
}

std::string MemoryFileSystem::contents(const std::string& path) const {
  const auto found = nodes_.find(normal(path));
  if (found == nodes_.end()) return {};
  const Data& data = found->second->data;
  // Bytes in gaps that were never written come out as zeros. A directory has size 0 and so gives
  // an empty string.
  std::string out(data.size, '\0');
  data.read(0, out.data(), out.size());
  return out;
}

std::vector<std::string> MemoryFileSystem::names(const std::string& directory) const {
  const auto found = nodes_.find(normal(directory));
  if (found == nodes_.end()) return {};
  return found->second->children;
}

// ---- FileSystem --------------------------------------------------------------

int MemoryFileSystem::stat(const std::string& path, EntryStatus& out) {
  std::shared_ptr<Node> node;
  if (const int error = find(path, node)) return error;
  out.type = node->type;
  out.size = node->data.size;
  out.writable = node->writable;
  return 0;
}

int MemoryFileSystem::open_directory(const std::string& path, int& dir) {
  std::shared_ptr<Node> node;
  if (const int error = find(path, node)) return error;
  if (node->type != EntryType::directory) return ENOTDIR;
  dir = next_directory_++;
  // Stores the path and not the node, so names added while the directory is being read are still
  // met.
  directories_[dir] = OpenDirectory{normal(path), 0};
  return 0;
}

int MemoryFileSystem::read_directory(int dir, std::string& name, EntryType& type, bool& end) {
  const auto open = directories_.find(dir);
  if (open == directories_.end()) return EBADF;
  OpenDirectory& reading = open->second;
  const auto node = nodes_.find(reading.path);
  // A directory removed during reading simply ends. At the end, name and type are left untouched
  // and the result is still 0.
  end = node == nodes_.end() || reading.next >= node->second->children.size();
  if (end) return 0;
  name = node->second->children[reading.next++];
  // The root needs its own case, because "//name" would not match a key of the map.
  const std::string child = reading.path == "/" ? "/" + name : reading.path + "/" + name;
  type = type_hints_ ? nodes_.at(child)->type : EntryType::unknown;
  return 0;
}

void MemoryFileSystem::close_directory(int dir) {
  directories_.erase(dir);
}

int MemoryFileSystem::open(const std::string& path, OpenMode mode, int& fd) {
  std::shared_ptr<Node> node;
  if (const int error = find(path, node)) return error;
  switch (node->type) {
    case EntryType::directory:
      // Reading is allowed through, so a directory can get an fd; pread on it then gives EISDIR.
      if (mode != OpenMode::read_only) return EISDIR;
      break;
    case EntryType::regular:
      if (mode != OpenMode::read_only && !node->writable) return EACCES;
      break;
    default:
      return platform::kNotAFile;  // a FIFO, device or socket, as the real open reports it
  }
  fd = next_fd_++;
  // Sharing the node is what keeps the contents usable after the path is removed. fd numbers only
  // go up, so a closed one is not handed out again.
  files_[fd] = OpenFile{node, mode};
  return 0;
}

int MemoryFileSystem::create_exclusive(const std::string& path, int& fd) {
  const std::string target = normal(path);
  if (target == "/") return EEXIST;
  std::shared_ptr<Node> parent;
  if (const int error = find(parent_of(target), parent)) return error;
  // find checks the directories above the parent but not the parent's own type. Without this line
  // place would throw instead of the call returning an errno.
  if (parent->type != EntryType::directory) return ENOTDIR;
  // Comes before the permission check, so an existing name in a directory without write permission
  // gives EEXIST and not EACCES.
  if (nodes_.count(target) != 0) return EEXIST;
  if (!parent->writable) return EACCES;
  place(target, Node{EntryType::regular, true, {}, {}});
  fd = next_fd_++;
  files_[fd] = OpenFile{nodes_.at(target), OpenMode::write_only};
  return 0;
}

// The pointer leads into the map and holds until this fd is closed; opening or closing others does
// not move it.
MemoryFileSystem::OpenFile* MemoryFileSystem::file(int fd) {
  const auto found = files_.find(fd);
  return found == files_.end() ? nullptr : &found->second;
}

int MemoryFileSystem::pread(int fd, void* buffer, std::size_t count, std::uint64_t offset,
                            std::size_t& done) {
  OpenFile* open = file(fd);
  if (open == nullptr || open->mode == OpenMode::write_only) return EBADF;
  if (open->node->type == EntryType::directory) return EISDIR;
  const Data& data = open->node->data;
  // The first case covers reading at or past the end and keeps the unsigned subtraction from
  // wrapping. With size 10, a read of 8 bytes at offset 6 gives 4, and at offset 10 gives 0.
  done = offset >= data.size
             ? 0
             : static_cast<std::size_t>(std::min<std::uint64_t>(count, data.size - offset));
  data.read(offset, static_cast<char*>(buffer), done);
  return 0;
}

int MemoryFileSystem::pwrite(int fd, const void* buffer, std::size_t count, std::uint64_t offset,
                             std::size_t& done) {
  OpenFile* open = file(fd);
  if (open == nullptr || open->mode == OpenMode::read_only) return EBADF;
  // Raised before the capacity check, so a write that ends in ENOSPC changes the version too. A
  // new version therefore does not prove that the bytes differ.
  open->node->version = ++last_version_;
  Data& data = open->node->data;
  std::size_t take = count;
  if (capacity_) {
    // The file may grow by what is left of the capacity.
    const std::uint64_t room = *capacity_ > bytes_held_ ? *capacity_ - bytes_held_ : 0;
    // Overwriting costs nothing; only growth uses room. With capacity 100, 90 bytes held and a
    // file of 40, the limit is 50: 30 bytes at offset 30 are cut to 20, and a write at offset 60
    // fails.
    const std::uint64_t limit = data.size + room;
    take = offset >= limit
               ? 0
               : static_cast<std::size_t>(std::min<std::uint64_t>(count, limit - offset));
    if (take == 0 && count > 0) return ENOSPC;
  }
  const std::uint64_t before = data.size;
  data.write(offset, static_cast<const char*>(buffer), take);
  // Counts growth in size and not blocks stored, so a gap skipped by the offset uses capacity as
  // well.
  bytes_held_ += data.size - before;
  done = take;
  return 0;
}

int MemoryFileSystem::file_size(int fd, std::uint64_t& size) {
  const OpenFile* open = file(fd);
  if (open == nullptr) return EBADF;
  size = open->node->data.size;
  return 0;
}

// There is nothing to flush, so this just checks the handle.
int MemoryFileSystem::fdatasync(int fd) {
  return file(fd) == nullptr ? EBADF : 0;
}

int MemoryFileSystem::close(int fd) {
  // Drops the handle's share of the node; for a removed file the last close frees the contents.
  // Closing twice gives EBADF.
  return files_.erase(fd) == 0 ? EBADF : 0;
}

int MemoryFileSystem::free_space(const std::string& path, std::uint64_t& bytes) {
  std::shared_ptr<Node> node;
  if (const int error = find(path, node)) return error;
  // A figure set here is just reported and does not limit pwrite. The path must exist but does not
  // otherwise affect the answer.
  if (free_space_) {
    bytes = *free_space_;
  } else if (capacity_) {
    bytes = *capacity_ > bytes_held_ ? *capacity_ - bytes_held_ : 0;
  } else {
    bytes = kDefaultFreeSpace;
  }
  return 0;
}

}  // namespace slotput::test_support
