#pragma once

// A host for tests: it records every call in order, serves a settings file
// from a list of values and fails whichever call it is told to.

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/failure.h"
#include "host/host_services.h"

namespace mivo::testing {

class fake_host final : public host_services {
public:
    /// Each call, as its name and argument: "change_dir D:\WORK".
    std::vector<std::string> calls;
    /// The values the settings file holds, in order; reads past them fail.
    std::vector<std::string> file_values;
    /// The answer of current_dir; change_dir sets it.
    std::string cwd = "C:\\START";
    /// The texts passed to show_message.
    std::vector<std::string> messages;

    /// Makes the n-th call (from 1) whose record starts with `call` raise
    /// `failure` instead of doing its work.
    void fail(std::string call, int nth = 1, Failure failure = {5, "Access is denied."}) {
        fail_call_ = std::move(call);
        fail_nth_ = nth;
        failure_ = std::move(failure);
    }

    std::string current_dir() override {
        record("current_dir");
        return cwd;
    }
    void change_drive(const std::string& path) override { record("change_drive " + path); }
    void change_dir(const std::string& path) override {
        record("change_dir " + path);
        cwd = path;
    }
    std::unique_ptr<text_file> open_text_input(const std::string& name) override {
        record("open_text_input " + name);
        return std::make_unique<text_file>();
    }
    std::string read_value(text_file&) override {
        record("read_value");
        return next_value();
    }
    void skip_value(text_file&) override {
        record("skip_value");
        next_value();
    }
    void close_file(std::unique_ptr<text_file>) override { record("close_file"); }
    long launch_program(const std::string& program, const std::string& argument,
                        int window_mode) override {
        record("launch_program " + program + " | " + argument + " | " +
               std::to_string(window_mode) + " | in " + cwd);
        return 42;
    }
    void show_message(const std::string& text) override {
        calls.push_back("show_message");
        messages.push_back(text);
    }
    Failure out_of_memory() override { return {8, "Not enough memory."}; }

    /// Makes the n-th call (from 1) whose record starts with `call` run out
    /// of memory (std::bad_alloc) instead of doing its work.
    void run_out_of_memory(std::string call, int nth = 1) {
        fail(std::move(call), nth);
        out_of_memory_ = true;
    }

private:
    void record(std::string call) {
        calls.push_back(call);
        if (!fail_call_.empty() && call.rfind(fail_call_, 0) == 0 && --fail_nth_ == 0) {
            if (out_of_memory_) throw std::bad_alloc();
            throw failure_;
        }
    }
    std::string next_value() {
        if (next_ == file_values.size()) throw Failure{38, "Reached the end of the file."};
        return file_values[next_++];
    }

    std::string fail_call_;
    int fail_nth_ = 0;
    Failure failure_;
    bool out_of_memory_ = false;
    std::size_t next_ = 0;
};

}  // namespace mivo::testing
