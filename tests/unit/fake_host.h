#pragma once

// A host for tests: it records every call in order, serves a settings file
// from bytes in memory through the hosts' own reading code (reading_host
// and value_reader), and fails whichever call it is told to.

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/failure.h"
#include "host/reading_host.h"
#include "settings_text/memory_source.h"
#include "settings_text/value_reader.h"

namespace mivo::testing {

class fake_host final : public reading_host {
public:
    /// Each call, as its name and argument: "change_dir D:\WORK".
    std::vector<std::string> calls;
    /// The bytes of the settings file.
    std::string settings;
    /// The longest value the file's reader keeps, in bytes.
    std::size_t longest_value = longest_value_bytes;
    /// The answer of current_dir; change_dir sets it.
    std::string cwd = "C:\\START";
    /// The texts passed to show_message.
    std::vector<std::string> messages;

    /// The failures of the file's end and of a value too long to keep.
    static Failure end_of_file_failure() { return {38, "Reached the end of the file."}; }
    static Failure too_long_failure() { return {206, "The file name is too long."}; }

    /// Makes the n-th call (from 1) whose record starts with `call` raise
    /// `failure` instead of doing its work. Several calls may be told.
    void fail(std::string call, int nth = 1, Failure failure = {5, "Access is denied."}) {
        rules_.push_back({std::move(call), nth, std::move(failure), false});
    }

    /// Makes the n-th call (from 1) whose record starts with `call` run out
    /// of memory (std::bad_alloc) instead of doing its work; among them the
    /// calls that can fail in no other way, show_message and out_of_memory.
    void run_out_of_memory(std::string call, int nth = 1) {
        rules_.push_back({std::move(call), nth, {}, true});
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
        return std::make_unique<file>(settings, longest_value);
    }
    std::string read_value(text_file& f) override {
        record("read_value");
        return reading_host::read_value(f);
    }
    void skip_value(text_file& f) override {
        record("skip_value");
        reading_host::skip_value(f);
    }
    void close_file(std::unique_ptr<text_file> f) override {
        record("close_file");
        reading_host::close_file(std::move(f));
    }
    long launch_program(const std::string& program, const std::string& argument,
                        int window_mode) override {
        record("launch_program " + program + " | " + argument + " | " +
               std::to_string(window_mode) + " | in " + cwd);
        return 42;
    }
    void show_message(const std::string& text) override {
        record("show_message");
        messages.push_back(text);
    }
    Failure out_of_memory() override {
        record("out_of_memory");
        return {8, "Not enough memory."};
    }

protected:
    Failure end_of_file() override { return end_of_file_failure(); }
    Failure value_too_long() override { return too_long_failure(); }

private:
    /// The settings file: its bytes, read by the hosts' value reader.
    class file final : public text_file {
    public:
        file(std::string bytes, std::size_t longest)
            : bytes_(std::move(bytes)), source_(bytes_), reader_(source_, longest) {}
        std::optional<std::string> next_value() override { return reader_.next_value(); }
        bool skip_value() override { return reader_.skip_value(); }
        bool too_long() const override { return reader_.too_long(); }

    private:
        std::string bytes_;
        memory_source source_;
        value_reader reader_;
    };

    struct rule {
        std::string call;
        int nth;
        Failure failure;
        bool out_of_memory;
    };

    void record(std::string call) {
        calls.push_back(call);
        for (rule& each : rules_) {
            if (call.rfind(each.call, 0) != 0 || --each.nth != 0) continue;
            if (each.out_of_memory) throw std::bad_alloc();
            throw each.failure;
        }
    }

    std::vector<rule> rules_;
};

}  // namespace mivo::testing
