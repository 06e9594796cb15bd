/*
 * Hands out tickets in order and serves one at a time under one mutex. end_turn and abandon
 * advance now_serving_, skipping earlier abandoned tickets, and every change wakes all waiters so
 * each rechecks its own ticket.
 */
#include "speech/speech_queue.h"

SpeechQueue::Ticket SpeechQueue::take_ticket() {
    std::lock_guard lock(mutex_);
    return next_ticket_++;
}

void SpeechQueue::wait_for_turn(Ticket ticket) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return now_serving_ == ticket; });
}

void SpeechQueue::end_turn(Ticket ticket) {
    std::lock_guard lock(mutex_);
    if (ticket == now_serving_)
        advance();
    changed_.notify_all();
}

void SpeechQueue::abandon(Ticket ticket) {
    std::lock_guard lock(mutex_);
    if (ticket == now_serving_) {
        advance();
    } else if (ticket > now_serving_) {
        abandoned_.insert(ticket);
    }
    changed_.notify_all();
}

void SpeechQueue::wait_until_idle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return now_serving_ == next_ticket_; });
}

void SpeechQueue::advance() {
    ++now_serving_;
    while (abandoned_.erase(now_serving_) > 0) ++now_serving_;
}
