#pragma once

#include "library/prompt.h"

#include <QList>

#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace corvane {

// The palette's ranked prompt list: an immutable view that reads like a const QList<Prompt>
// (size, at, [], first, range-for) but holds only the order, over a shared snapshot of the
// prompt list that was ranked. Building one costs 4 bytes per result instead of a copy of every
// record, which is what keeps a one-letter query over 100 000 prompts inside a frame. Copies
// are cheap and share everything; any thread may read a copy.
class RankedPrompts {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Prompt;
        using difference_type = std::ptrdiff_t;
        using pointer = const Prompt *;
        using reference = const Prompt &;

        const_iterator() = default;
        const_iterator(const RankedPrompts *list, qsizetype position) : m_list(list), m_position(position) {}

        reference operator*() const { return m_list->at(m_position); }
        pointer operator->() const { return &m_list->at(m_position); }
        reference operator[](difference_type n) const { return m_list->at(m_position + n); }
        const_iterator &operator++() { ++m_position; return *this; }
        const_iterator operator++(int) { auto old = *this; ++m_position; return old; }
        const_iterator &operator--() { --m_position; return *this; }
        const_iterator operator--(int) { auto old = *this; --m_position; return old; }
        const_iterator &operator+=(difference_type n) { m_position += n; return *this; }
        const_iterator &operator-=(difference_type n) { m_position -= n; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b) { return a.m_position - b.m_position; }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_position == b.m_position; }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b) { return a.m_position <=> b.m_position; }

    private:
        const RankedPrompts *m_list = nullptr;
        qsizetype m_position = 0;
    };
    using value_type = Prompt;
    using iterator = const_iterator;

    RankedPrompts() = default;
    // source: the list that was ranked (shared, not copied); order: indexes into it, best first.
    RankedPrompts(QList<Prompt> source, std::vector<quint32> order);
    // Every prompt of the list, in its own order.
    explicit RankedPrompts(const QList<Prompt> &prompts);

    qsizetype size() const { return m_order ? qsizetype(m_order->size()) : 0; }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    bool empty() const { return isEmpty(); }
    // i must be in [0, size()).
    const Prompt &at(qsizetype i) const { return m_source.at((*m_order)[size_t(i)]); }
    const Prompt &operator[](qsizetype i) const { return at(i); }
    const Prompt &first() const { return at(0); }
    const Prompt &last() const { return at(size() - 1); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // A real list of copies, for callers that need one. Costs a copy of every record, about
    // as much as the whole ranking for a large result; readers that only show rows should keep
    // the view instead.
    QList<Prompt> toList() const;
    // The same, implicitly, so code written against a plain list keeps working.
    operator QList<Prompt>() const { return toList(); }

    // Same prompts in the same order.
    friend bool operator==(const RankedPrompts &a, const RankedPrompts &b);
    friend bool operator==(const RankedPrompts &a, const QList<Prompt> &b);

private:
    QList<Prompt> m_source;
    std::shared_ptr<const std::vector<quint32>> m_order;
};

} // namespace corvane
