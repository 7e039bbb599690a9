/*
 * Exercises a datagram mailbox on a Unix socket: records are encoded, posted to a socket path and
 * read back in order, while malformed ones and those from another user are dropped with a reason.
 * Most tests start a receiver, post from this process or a forked child, then drain through
 * Collect; a post without a listening socket must fail. The fixture points both environment
 * variables behind the default path at temporary directories, so default and explicit paths meet
 * at one socket. A fake clock is installed through a process-wide pointer, which must be reset
 * before that clock goes out of scope. The final test covers a separate lock file that marks a
 * working driver.
 */
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "testsupport/testsupport.h"

namespace {

using platform::ConvMailDrop;
using platform::ConvMailDropReason;
using platform::ConvMailMessage;
using platform::ConvMailReceiver;
using platform::ConvMailStatus;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// Runs `body` in a child process and returns its exit status (-1 when it
// did not exit normally).  The child never returns into the test runner.
int RunInChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  // _exit skips destructors and exit handlers, so the child cannot remove the parent's temporary
  // directories or flush its buffered output a second time.
  if (pid == 0) ::_exit(body());
  if (pid < 0) return -1;
  int status = 0;
  // A child ended by a signal also gives -1, so a crash cannot pass for a body that returned 0.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Sends raw bytes (and optionally a descriptor) to a socket path.
bool SendRaw(const std::string& path, const std::string& bytes, int passFd = -1) {
  // Bypasses PostConvMail, so tests can send bytes the encoder would not produce.
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  iovec io{const_cast<char*>(bytes.data()), bytes.size()};
  msghdr header{};
  header.msg_name = &address;
  header.msg_namelen = sizeof address;
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  // The cmsghdr member gives the byte buffer the alignment that the CMSG macros rely on when they
  // treat it as a header.
  union {
    char buffer[CMSG_SPACE(sizeof(int))];
    cmsghdr align;
  } control;
  // Without a descriptor msg_control stays null and the datagram carries no ancillary data.
  if (passFd >= 0) {
    header.msg_control = control.buffer;
    header.msg_controllen = sizeof control.buffer;
    cmsghdr* item = CMSG_FIRSTHDR(&header);
    item->cmsg_level = SOL_SOCKET;
    item->cmsg_type = SCM_RIGHTS;
    // CMSG_LEN leaves out the trailing padding that CMSG_SPACE counts. On 64-bit Linux the header
    // takes 16 bytes, so the length is 20 for one int while the buffer holds 24.
    item->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(item), &passFd, sizeof passFd);
  }
  // A datagram goes out whole or not at all. For an empty string sendmsg returns 0, which equals
  // the size and so counts as success.
  bool ok = ::sendmsg(fd, &header, 0) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return ok;
}

// Leaves a socket file behind that nobody listens on, as a killed receiver does.
void MakeStaleSocket(const std::string& path) {
  // Closing a bound socket does not unlink its name, so the file stays while connecting to it is
  // refused.
  int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  // A fatal assertion returns from this helper alone and requires a void function; the calling
  // test goes on.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// The total includes "." and ".." and the descriptor opendir itself holds, so a single result is
// too high by three. Compare two calls instead: the surplus cancels out.
int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir)) ++count;
    ::closedir(dir);
  }
  return count;
}

// Collects messages until `count` arrived or a wait found nothing.
std::vector<ConvMailMessage> Collect(ConvMailReceiver& receiver, std::size_t count) {
  std::vector<ConvMailMessage> all;
  while (all.size() < count) {
    // One wait may return several messages, so the result can be longer than count. Callers
    // compare whole vectors or sizes, which makes surplus messages fail the test too.
    std::vector<ConvMailMessage> got = receiver.Wait(5000);
    if (got.empty()) break;
    all.insert(all.end(), got.begin(), got.end());
  }
  return all;
}

// lstat reports a symlink as itself rather than its target. A missing path gives 0, which fails
// the socket type check.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode;
}

// Member order matters: the directories must exist before the environment variables take their
// paths, and destruction in reverse ends the overrides before the directories go.
class ConvMailTest : public ::testing::Test {
 protected:
  TempDir windows_;
  TempDir runtime_;
  ScopedEnv windir_{"WINDIR", windows_.path()};
  ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_.path()};
  // The same path that Start() and PostConvMail(event, value) choose by default, so tests may mix
  // both forms.
  std::string socket_ = runtime_.file("ConvMail.sock");
};

TEST(ConvMailRecord, RoundTripsEventAndValue) {
  // The extremes of a 32-bit value and a negative event show that neither sign nor high bits are
  // lost.
  for (ConvMailMessage m : {ConvMailMessage{5, 0}, ConvMailMessage{2, 100},
                            ConvMailMessage{-1, INT32_MIN}, ConvMailMessage{60, INT32_MAX}}) {
    std::string record = platform::EncodeConvMail(m);
    ASSERT_EQ(record.size(), platform::kConvMailRecordSize);
    // Starts from values that no case uses, so a decoder that returned true without writing would
    // be noticed.
    ConvMailMessage decoded{123, 456};
    ASSERT_TRUE(platform::DecodeConvMail(record.data(), record.size(), &decoded));
    EXPECT_EQ(decoded, m);
  }
}

TEST(ConvMailRecord, RejectsMalformedRecords) {
  const std::string good = platform::EncodeConvMail({1, 7});
  // Changes a single byte of a valid record, so a rejection can be put down to that byte alone.
  auto with = [&](std::size_t offset, char byte) {
    std::string r = good;
    r[offset] = byte;
    return r;
  };
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"short", good.substr(0, 15)},
      {"long", good + '\0'},
      {"bad magic", with(0, 'X')},
      {"other version", with(4, 2)},
      {"reserved set", with(6, 1)},
  };
  for (const Case& c : cases) {
    // A failed decode must leave the caller's message as it was, not half filled.
    ConvMailMessage untouched{42, 43};
    EXPECT_FALSE(platform::DecodeConvMail(c.bytes.data(), c.bytes.size(), &untouched)) << c.what;
    EXPECT_EQ(untouched, (ConvMailMessage{42, 43})) << c.what;
  }
}

TEST(ConvMailPath, FollowsRuntimeDirectoryElseWindowsDirectory) {
  TempDir windows, runtime;
  ScopedEnv windir("WINDIR", windows.path());
  // The test makes no "run" directory, so working out the path must not depend on its existence.
  const std::string fallback = windows.path() + "/run/ConvMail.sock";
  struct Case {
    const char* what;
    // nullopt removes the variable, which is a different case from setting it to an empty string;
    // both must lead to the fallback.
    std::optional<std::string> xdg;
    std::string expected;
  } cases[] = {
      {"runtime directory", runtime.path(), runtime.path() + "/ConvMail.sock"},
      {"unset", std::nullopt, fallback},
      {"empty", std::string(), fallback},
      {"relative", std::string("run/user"), fallback},
      {"missing", runtime.path() + "/gone", fallback},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_RUNTIME_DIR", c.xdg);
    EXPECT_EQ(platform::ConvMailSocketPath(), c.expected) << c.what;
  }
}

TEST_F(ConvMailTest, MessagesFromAnotherProcessArriveInOrder) {
  ConvMailReceiver receiver;
  ASSERT_EQ(receiver.Start(), ConvMailStatus::kOk);
  EXPECT_EQ(receiver.path(), socket_);
  EXPECT_GE(receiver.fd(), 0);

  // What the printer companion sends for a two-page document.
  const std::vector<ConvMailMessage> sent = {{5, 0}, {2, 50}, {1, 2}, {2, 100}, {3, 0}};
  // The parent reads nothing until the child has exited, so these five messages have to fit in the
  // socket's queue. They also show that queued messages outlive their sender.
  int status = RunInChild([&] {
    for (const ConvMailMessage& m : sent)
      if (!platform::PostConvMail(m.event, m.value)) return 1;
    return 0;
  });
  ASSERT_EQ(status, 0) << "a post was reported as failed";
  EXPECT_EQ(Collect(receiver, sent.size()), sent);
  EXPECT_EQ(receiver.refusedCount(), 0u);
  EXPECT_EQ(receiver.malformedCount(), 0u);
}

TEST_F(ConvMailTest, FullQueueNeverLosesAMessageReportedAsSent) {
  // With the receiver not reading, the queue fills; a post that cannot be
  // queued before its time-out must say so, and every one that said
  // "delivered" must arrive.  The virtual clock makes the time-out instant.
  ConvMailReceiver receiver;
  ASSERT_EQ(receiver.Start(socket_), ConvMailStatus::kOk);
  platform::FakeClock clock(1000);
  platform::SetCurrentClock(&clock);
  std::vector<ConvMailMessage> delivered;
  bool refusedOne = false;
  // The bound merely stops a run in which no post is ever refused; the loop normally ends at the
  // first refusal.
  for (int i = 0; i < 5000 && !refusedOne; ++i) {
    if (platform::PostConvMail(socket_, 2, i)) delivered.push_back({2, i});
    else refusedOne = true;
  }
  EXPECT_GE(clock.SleptMillis(), 5000) << "the sender gave up without waiting";
  // Reset before the first fatal assertion, so that an early return cannot leave the process
  // pointing at a destroyed clock. Collect below then waits in real time.
  platform::SetCurrentClock(nullptr);
  ASSERT_TRUE(refusedOne);
  // Equality covers both directions: accepted messages all arrive, and the refused one does not
  // turn up after them.
  EXPECT_EQ(Collect(receiver, delivered.size()), delivered);
  EXPECT_TRUE(receiver.ReadPending().empty());
}

TEST_F(ConvMailTest, SenderWaitsForRoomWhileTheReceiverReads) {
  ConvMailReceiver receiver;
  ASSERT_EQ(receiver.Start(socket_), ConvMailStatus::kOk);
  constexpr int kCount = 300;  // well past any queue length
  // RunInChild would not do here: it waits for the child to exit, while the child waits for the
  // parent to make room in the queue.
  pid_t child = ::fork();
  if (child == 0) {
    for (int i = 0; i < kCount; ++i)
      if (!platform::PostConvMail(socket_, 1, i)) ::_exit(1);
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  std::vector<ConvMailMessage> got = Collect(receiver, kCount);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Fatal, because the loop below indexes got up to kCount.
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(got[i], (ConvMailMessage{1, i}));
}

TEST_F(ConvMailTest, MalformedDatagramsAreDroppedAndReported) {
  ConvMailReceiver receiver;
  std::vector<ConvMailDrop> drops;
  // Installed before Start, so no datagram can be dropped unnoticed.
  receiver.SetDropCallback([&](const ConvMailDrop& d) { drops.push_back(d); });
  ASSERT_EQ(receiver.Start(socket_), ConvMailStatus::kOk);

  std::string badMagic = platform::EncodeConvMail({6, 0});
  // Flipping one bit is certain to change the byte, whatever its value, while the rest of the
  // record stays valid.
  badMagic[0] ^= 0x20;
  ASSERT_TRUE(SendRaw(socket_, "x"));
  ASSERT_TRUE(SendRaw(socket_, badMagic));
  // The first bytes form a complete record, so a receiver that cut the datagram to record size
  // would wrongly accept it.
  ASSERT_TRUE(SendRaw(socket_, platform::EncodeConvMail({6, 0}) + std::string(100, 'z')));
  // An empty datagram is a real message of length 0 and must not be taken for an end of input that
  // stops the reading.
  ASSERT_TRUE(SendRaw(socket_, std::string()));
  // Sent last: datagrams keep their order, so once this one is collected the four bad ones before
  // it have been handled.
  ASSERT_TRUE(platform::PostConvMail(socket_, 3, 9));

  EXPECT_EQ(Collect(receiver, 1), (std::vector<ConvMailMessage>{{3, 9}}));
  EXPECT_TRUE(receiver.ReadPending().empty());
  EXPECT_EQ(receiver.malformedCount(), 4u);
  EXPECT_EQ(receiver.refusedCount(), 0u);
  ASSERT_EQ(drops.size(), 4u);
  for (const ConvMailDrop& d : drops) {
    EXPECT_EQ(d.reason, ConvMailDropReason::kMalformed);
    // SendRaw attaches no credentials of its own, yet the drop report must still name the sending
    // process.
    EXPECT_EQ(d.uid, static_cast<long long>(::getuid()));
    EXPECT_EQ(d.pid, static_cast<long long>(::getpid()));
  }
}

TEST_F(ConvMailTest, PassedDescriptorsAreClosedNotKept) {
  ConvMailReceiver receiver;
  ASSERT_EQ(receiver.Start(socket_), ConvMailStatus::kOk);
  int file = ::open(windows_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  // Counted after the receiver and the file are open, so that a copy kept from a message is what
  // would raise the later count.
  const int before = OpenDescriptorCount();
  // The kernel installs a new descriptor for each copy received. If the receiver kept them, the
  // count would end at before + 3.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(SendRaw(socket_, platform::EncodeConvMail({1, i}), file));
  EXPECT_EQ(Collect(receiver, 3).size(), 3u);
  EXPECT_EQ(OpenDescriptorCount(), before);
  ::close(file);
}

TEST_F(ConvMailTest, SecondReceiverIsRefusedWhileTheFirstLives) {
  ConvMailReceiver first;
  ASSERT_EQ(first.Start(), ConvMailStatus::kOk);
  {
    // The inner scope destroys the refused receiver while the first still runs; the post further
    // down shows that this did not take the socket away.
    ConvMailReceiver second;
    std::string error;
    EXPECT_EQ(second.Start(&error), ConvMailStatus::kAlreadyRunning);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(second.running());
    EXPECT_EQ(second.fd(), -1);
  }
  // From another process too, and the refusal leaves the first one working.
  EXPECT_EQ(RunInChild([] {
              ConvMailReceiver other;
              return other.Start() == ConvMailStatus::kAlreadyRunning ? 0 : 1;
            }),
            0);
  ASSERT_TRUE(platform::PostConvMail(1, 1));
  EXPECT_EQ(Collect(first, 1), (std::vector<ConvMailMessage>{{1, 1}}));

  // Stop has to remove the socket file and give up the claim on the path, or the next receiver
  // could not start.
  first.Stop();
  EXPECT_FALSE(std::filesystem::exists(socket_));
  EXPECT_FALSE(platform::PostConvMail(1, 2)) << "nobody receives after Stop";
  ConvMailReceiver next;
  EXPECT_EQ(next.Start(), ConvMailStatus::kOk);
}

TEST_F(ConvMailTest, ASocketThatAnswersIsNeverRemoved) {
  // A listener that does not use our lock still owns its socket.
  int other = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_.c_str(), sizeof(address.sun_path) - 1);
  // Bound but without the lock, so Start can find this owner only by trying the socket itself.
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ConvMailReceiver receiver;
  EXPECT_EQ(receiver.Start(socket_), ConvMailStatus::kAlreadyRunning);
  ASSERT_TRUE(platform::PostConvMail(socket_, 4, 0));
  char byte[32];
  // The post has already been queued when it returns, so a non-blocking read suffices. Its full
  // record size shows that the foreign socket still receives at this path.
  EXPECT_EQ(::recv(other, byte, sizeof byte, MSG_DONTWAIT),
            static_cast<ssize_t>(platform::kConvMailRecordSize));
  ::close(other);
}

TEST_F(ConvMailTest, StaleSocketFileIsReplaced) {
  MakeStaleSocket(socket_);
  ASSERT_TRUE(std::filesystem::exists(socket_));
  // The file exists, so this failure comes from the refused connection and not from a missing
  // path.
  EXPECT_FALSE(platform::PostConvMail(socket_, 5, 0)) << "a stale socket has no receiver";

  ConvMailReceiver receiver;
  ASSERT_EQ(receiver.Start(socket_), ConvMailStatus::kOk);
  ASSERT_TRUE(platform::PostConvMail(socket_, 5, 0));
  EXPECT_EQ(Collect(receiver, 1), (std::vector<ConvMailMessage>{{5, 0}}));
}

TEST_F(ConvMailTest, SomethingElseAtTheSocketPathIsLeftAlone) {
  testsupport::WriteFile(socket_, "keep me");
  ConvMailReceiver receiver;
  std::string error;
  // Start may replace a dead socket but not another kind of file, since that could be somebody's
  // data.
  EXPECT_EQ(receiver.Start(socket_, &error), ConvMailStatus::kSystemError);
  EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
  EXPECT_EQ(testsupport::ReadFile(socket_), "keep me");
}

TEST_F(ConvMailTest, NoReceiverMeansThePostFails) {
  EXPECT_FALSE(platform::PostConvMail(5, 0));
  // 200 characters exceed the 108 bytes Linux has for a socket address path, so the post must fail
  // rather than use a shortened name.
  EXPECT_FALSE(platform::PostConvMail(std::string(200, 'a'), 5, 0));
}

TEST_F(ConvMailTest, RejectsASocketPathThatDoesNotFit) {
  ConvMailReceiver receiver;
  // The 120-character name alone is over the limit, however short the temporary directory's path
  // is.
  EXPECT_EQ(receiver.Start(runtime_.file(std::string(120, 'n'))), ConvMailStatus::kPathTooLong);
  EXPECT_FALSE(receiver.running());
}

TEST(ConvMailDirectory, OwnRunDirectoryIsPrivateAndSocketIs0600) {
  TempDir windows;
  ScopedEnv windir("WINDIR", windows.path());
  ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
  const std::string run = windows.file("run");
  // The directory exists beforehand, so Start has to tighten its mode and cannot rely on creating
  // it with the right one.
  ASSERT_EQ(::mkdir(run.c_str(), 0755), 0);  // left too open by someone

  ConvMailReceiver receiver;
  ASSERT_EQ(receiver.Start(), ConvMailStatus::kOk);
  EXPECT_EQ(receiver.path(), run + "/ConvMail.sock");
  // The 07777 mask takes in the set-id and sticky bits, so the mode must be exactly 0700.
  EXPECT_EQ(ModeOf(run) & 07777, 0700u);
  mode_t socketMode = ModeOf(receiver.path());
  EXPECT_TRUE(S_ISSOCK(socketMode));
  // Group and others must have no access, and the next check requires read and write for the
  // owner. The owner's execute bit is left open: 0600 and 0700 both pass.
  EXPECT_EQ(socketMode & 0077, 0u) << std::oct << socketMode;
  EXPECT_EQ(socketMode & 0600, 0600u) << std::oct << socketMode;
  ASSERT_TRUE(platform::PostConvMail(6, 0));
  EXPECT_EQ(Collect(receiver, 1), (std::vector<ConvMailMessage>{{6, 0}}));
}

TEST(ConvMailDirectory, RefusesARunDirectoryThatIsASymlink) {
  TempDir windows, elsewhere;
  ScopedEnv windir("WINDIR", windows.path());
  ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
  std::filesystem::create_directory_symlink(elsewhere.path(), windows.file("run"));
  ConvMailReceiver receiver;
  EXPECT_EQ(receiver.Start(), ConvMailStatus::kUnsafeDirectory);
  // Looking in the link's target shows that Start refused before creating anything through the
  // link.
  EXPECT_FALSE(std::filesystem::exists(elsewhere.file("ConvMail.sock")));
}

TEST(ConvMailDirectory, RefusesARunDirectoryOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the directory to another user";
  TempDir windows;
  ScopedEnv windir("WINDIR", windows.path());
  ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
  const std::string run = windows.file("run");
  ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
  // The mode is already 0700, so the foreign owner is the one thing left to object to. Root could
  // use the directory anyway, which means permission errors cannot cause the refusal.
  ASSERT_EQ(::chown(run.c_str(), 65534, 65534), 0);
  ConvMailReceiver receiver;
  EXPECT_EQ(receiver.Start(), ConvMailStatus::kUnsafeDirectory);
}

TEST_F(ConvMailTest, WaitTimesOutOnTheProcessClock) {
  ConvMailReceiver receiver;
  ASSERT_EQ(receiver.Start(socket_), ConvMailStatus::kOk);
  platform::FakeClock clock(1000);
  platform::SetCurrentClock(&clock);
  const std::int64_t start = clock.MonotonicMillis();
  // Thirty seconds pass on the fake clock alone; a wait measured in real time would hold up the
  // test.
  EXPECT_TRUE(receiver.Wait(30000).empty());
  const std::int64_t waited = clock.MonotonicMillis() - start;
  platform::SetCurrentClock(nullptr);
  EXPECT_GE(waited, 30000);
  // Allows an overshoot of less than 100 ms, so the final sleep must be fitted to the time left.
  EXPECT_LT(waited, 30100);
}

TEST_F(ConvMailTest, ReadsNothingWhenStopped) {
  ConvMailReceiver receiver;
  EXPECT_TRUE(receiver.ReadPending().empty());
  // Without a socket there is nothing to wait for, and the call must return empty rather than
  // fail.
  EXPECT_TRUE(receiver.Wait(10).empty());
  EXPECT_EQ(receiver.fd(), -1);
}

TEST(ConvMailCredentials, RefusesAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to send as another user (nobody)";
  // Everything reachable for the other user, so that only the credential
  // check can refuse it.
  TempDir runtime;
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0777), 0);
  const std::string socket = runtime.file("ConvMail.sock");
  ConvMailReceiver receiver;
  std::vector<ConvMailDrop> drops;
  receiver.SetDropCallback([&](const ConvMailDrop& d) { drops.push_back(d); });
  ASSERT_EQ(receiver.Start(socket), ConvMailStatus::kOk);
  // Has to follow Start, which creates the socket file closed to other users.
  ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);

  int status = RunInChild([&] {
    // The group goes first, because a process that has given up root's uid may no longer change
    // its gid. Setting real, effective and saved ids leaves no way back to root. Exit status 2
    // keeps a failed switch apart from a failed post.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) return 2;
    return platform::PostConvMail(socket, 6, 0) ? 0 : 1;
  });
  // The sender is told of success because a post reports queueing, not acceptance; the refusal
  // happens when the receiver reads.
  ASSERT_EQ(status, 0) << "the other user's datagram did not reach the socket";
  // An accepted message behind the refused one shows that the refusal does not stop the queue.
  ASSERT_TRUE(platform::PostConvMail(socket, 3, 0));

  EXPECT_EQ(Collect(receiver, 1), (std::vector<ConvMailMessage>{{3, 0}}));
  EXPECT_TRUE(receiver.ReadPending().empty());
  EXPECT_EQ(receiver.refusedCount(), 1u);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].reason, ConvMailDropReason::kOtherUser);
  EXPECT_EQ(drops[0].uid, 65534);
}

}  // namespace

TEST(ConvMailDriverMark, HeldWhileTheDriverWorksAndGoneWithIt) {
  TempDir runtime;
  testsupport::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
  EXPECT_EQ(platform::ConvMailDriverLockPath(), runtime.path() + "/ConvMail.sock.driver");
  // Asking must work without a lock file and simply answer no.
  EXPECT_FALSE(platform::ConvMailDriverActive());  // no file yet
  {
    platform::ConvMailDriverLock lock;
    ASSERT_TRUE(lock.Acquire());
    platform::ConvMailDriverLock second;  // two drivers may work at once
    ASSERT_TRUE(second.Acquire());
    EXPECT_TRUE(platform::ConvMailDriverActive());
    lock.Release();
    // The second holder still counts, so releasing one lock must not clear the mark for both.
    EXPECT_TRUE(platform::ConvMailDriverActive());
  }
  // Leaving the scope destroyed the second lock, which was not released by hand.
  EXPECT_FALSE(platform::ConvMailDriverActive());

  // A driver that dies holding the mark leaves it free.
  pid_t child = ::fork();
  // The child leaves through _exit, so no destructor runs and the mark can be freed only by the
  // kernel closing its descriptors.
  if (child == 0) {
    platform::ConvMailDriverLock lock;
    if (!lock.Acquire()) ::_exit(1);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(platform::ConvMailDriverActive());

  // A symlink in its place is refused.
  std::string path = platform::ConvMailDriverLockPath();
  ::unlink(path.c_str());
  // The link's target does not exist, so an Acquire that followed it could create a file
  // elsewhere.
  ASSERT_EQ(::symlink(runtime.file("elsewhere").c_str(), path.c_str()), 0);
  platform::ConvMailDriverLock lock;
  std::string error;
  EXPECT_FALSE(lock.Acquire(&error));
  EXPECT_FALSE(error.empty());
}
