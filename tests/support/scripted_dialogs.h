#pragma once

// For tests only: a dialog driver that answers from a script instead of a
// person, and keeps every request it got.

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "window/frm_pictures.h"

namespace pic2bmp::test {

class ScriptedDialogs : public DialogDriver {
 public:
  // The answers, taken in order: a file or a colour chosen, or nullopt for a
  // cancel.
  void AnswerOpen(std::optional<Text> file) { open_answers_.push_back(std::move(file)); }
  void AnswerColor(std::optional<Colour> colour) { color_answers_.push_back(colour); }
  // Runs while a dialog is open, as a person's browsing would (moving the
  // working directory, say).
  void WhileOpen(std::function<void()> action) { while_open_ = std::move(action); }

  const std::vector<OpenFileRequest>& open_requests() const { return open_requests_; }
  const std::vector<ColorRequest>& color_requests() const { return color_requests_; }

  std::optional<Text> ShowOpen(const OpenFileRequest& request) override {
    open_requests_.push_back(request);
    return Answer(open_answers_, "open-file");
  }
  std::optional<Colour> ShowColor(const ColorRequest& request) override {
    color_requests_.push_back(request);
    return Answer(color_answers_, "colour");
  }

 private:
  template <typename T>
  std::optional<T> Answer(std::deque<std::optional<T>>& answers, const char* dialog) {
    if (while_open_) while_open_();
    if (answers.empty()) {
      ADD_FAILURE() << "the " << dialog << " dialog opened with no answer scripted";
      return std::nullopt;
    }
    std::optional<T> answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }

  std::deque<std::optional<Text>> open_answers_;
  std::deque<std::optional<Colour>> color_answers_;
  std::function<void()> while_open_;
  std::vector<OpenFileRequest> open_requests_;
  std::vector<ColorRequest> color_requests_;
};

}  // namespace pic2bmp::test
