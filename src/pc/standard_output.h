#pragma once
// The run time's standard output text file. At start it is the console (the screen);
// reopened by name "" it writes through DOS's standard output handle, the process's stdout.

#include <functional>
#include <string>
#include <string_view>

namespace pc {

class StandardOutput {
  public:
    enum class Target { Console, DosHandle, Closed };
    using Sink = std::function<void(std::string_view bytes)>;

    void set_console_sink(Sink sink) { console_sink_ = std::move(sink); }
    void set_dos_sink(Sink sink) { dos_sink_ = std::move(sink); }

    void Close();
    // Only the empty name, DOS's standard output, is known to this port.
    void Assign(std::string_view file_name);
    void Rewrite();
    void Write(std::string_view text);
    void WriteLn(std::string_view text = {});
    // Reads and clears the pending I/O result, as the run time's IOResult does.
    int IOResult();

    Target target() const { return target_; }

  private:
    void emit(std::string_view bytes);

    Target target_ = Target::Console;
    bool assigned_to_dos_ = false;
    int io_result_ = 0;
    Sink console_sink_;
    Sink dos_sink_;
};

}  // namespace pc
