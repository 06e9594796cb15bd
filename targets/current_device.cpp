/*
 * Holds the address and its link under one mutex, so readers on any thread get a matching pair.
 */
#include "targets/current_device.h"

#include <utility>

CurrentDevice::CurrentDevice(MakeLink make_link, const std::string& address)
    : make_link_(std::move(make_link)), address_(address), link_(make_link_(address)) {}

std::shared_ptr<DeviceLink> CurrentDevice::link() const {
    std::lock_guard lock(mutex_);
    return link_;
}

std::string CurrentDevice::address() const {
    std::lock_guard lock(mutex_);
    return address_;
}

void CurrentDevice::change_address(const std::string& address) {
    if (this->address() == address) {
        return;
    }
    // Made outside the lock: commands starting meanwhile still find the old link.
    std::shared_ptr<DeviceLink> made = make_link_(address);
    // Declared outside the locked block: the replaced link is released only after the lock is
    // freed, and it is destroyed only once no command still holds it.
    std::shared_ptr<DeviceLink> old;
    {
        std::lock_guard lock(mutex_);
        address_ = address;
        old = std::exchange(link_, std::move(made));
    }
}
