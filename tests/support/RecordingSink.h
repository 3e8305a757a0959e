// The command sink the tests give the lock commands: it records what they tell, shows nothing.
#pragma once

#include "CommandSink.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Records every report in order and answers each question with Answer.
class TRecordingSink : public TCommandSink {
public:
    explicit TRecordingSink(bool answer = false) : Answer(answer) {}

    // Records the line.
    void Line(const QString& text) override { Lines << text; }
    // Records the close failure and returns at once, as if the operator had dismissed its box.
    void CloseFailed(const std::string& text, const std::string& caption) override {
        CloseFailures.emplace_back(text, caption);
    }
    // Records the question, runs WhileAsked (the operator's doings meanwhile) and answers.
    bool Ask(const QString& caption, const QString& question) override {
        Questions.emplace_back(caption, question);
        if (WhileAsked) {
            WhileAsked();
        }
        return Answer;
    }
    // Records the operation and its result.
    void DriverOutcome(std::uint16_t operation, std::uint16_t result) override {
        DriverOutcomes.emplace_back(operation, result);
    }

    bool Answer;
    std::function<void()> WhileAsked;
    QStringList Lines;
    std::vector<std::pair<std::string, std::string>> CloseFailures; // text, caption (UTF-8)
    std::vector<std::pair<QString, QString>> Questions;             // caption, question
    std::vector<std::pair<std::uint16_t, std::uint16_t>> DriverOutcomes;
};
