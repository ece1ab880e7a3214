#pragma once
// A named memory view shared with companion programs on the same machine
// (POSIX shared memory object "/<name>").

#include <QString>
#include <cstddef>

class SharedMemoryView {
public:
    SharedMemoryView() = default;
    ~SharedMemoryView();
    SharedMemoryView(const SharedMemoryView &) = delete;
    SharedMemoryView &operator=(const SharedMemoryView &) = delete;

    // What a failed Create could not do: make the shared object, or map a view of it.
    enum class Failure { None, Object, View };

    // Creates (or opens) the object read-write and maps size bytes. The object belongs to
    // this user alone (mode 0600), or to this user and companionGroup (mode 0660) when a
    // group is named, so companion programs of other accounts in that group can share it.
    // An existing object with wider rights is tightened; one owned by another user, or a
    // group that does not exist, is refused (false, errorText() says why).
    bool Create(const QString &name, std::size_t size, const QString &companionGroup = {});
    Failure failure() const { return failure_; }
    void Close();
    char *data() const { return data_; }
    std::size_t size() const { return size_; }
    QString errorText() const { return error_; }

private:
    char *data_ = nullptr;
    std::size_t size_ = 0;
    QString error_;
    Failure failure_ = Failure::None;
};
