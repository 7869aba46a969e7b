<?xml version="1.0" encoding="UTF-8"?>
<!-- man.xsl: the whole reference as one manual page, zarquil(3), in roff
     for man(7). Applied to reference.xml; reads the modules it lists from
     the folder in parameter src. Parameter version: the library's version,
     for the page's footer. Prose goes out one paragraph a line, so no text
     starts a line except where a zero-width \& guards it. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text" encoding="UTF-8"/>
  <xsl:param name="src" select="'.'"/>
  <xsl:param name="version" select="''"/>
  <xsl:variable name="nl" select="'&#10;'"/>

  <xsl:template match="/reference">
    <xsl:text>.TH ZARQUIL 3 "" "zarquil </xsl:text>
    <xsl:value-of select="$version"/>
    <xsl:text>" "Zarquil reference"&#10;</xsl:text>
    <xsl:text>.SH NAME&#10;zarquil \- XML for REXX programs: parsing, node expansion, editing, XPath, XSLT, schemas, fetching&#10;</xsl:text>
    <xsl:text>.SH SYNOPSIS&#10;</xsl:text>
    <xsl:call-template name="lines"><xsl:with-param name="s" select="intro/pre[1]"/></xsl:call-template>
    <xsl:text>.SH DESCRIPTION&#10;</xsl:text>
    <xsl:apply-templates select="intro/*"/>
    <xsl:for-each select="part">
      <xsl:apply-templates select="document(concat($src, '/', @href))/module"/>
    </xsl:for-each>
  </xsl:template>

  <xsl:template match="module">
    <xsl:text>.SH "</xsl:text>
    <xsl:call-template name="upper"><xsl:with-param name="s" select="@title"/></xsl:call-template>
    <xsl:text>"&#10;</xsl:text>
    <xsl:apply-templates select="intro/*"/>
    <xsl:apply-templates select="section | function | environment"/>
  </xsl:template>

  <xsl:template name="upper">
    <xsl:param name="s"/>
    <xsl:call-template name="quoted">
      <xsl:with-param name="s" select="translate($s, 'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ')"/>
    </xsl:call-template>
  </xsl:template>

  <!-- A macro argument in double quotes: a quote inside is doubled. -->
  <xsl:template name="quoted">
    <xsl:param name="s"/>
    <xsl:call-template name="replace">
      <xsl:with-param name="s">
        <xsl:call-template name="escape"><xsl:with-param name="s" select="$s"/></xsl:call-template>
      </xsl:with-param>
      <xsl:with-param name="from" select="'&quot;'"/>
      <xsl:with-param name="to" select="'&quot;&quot;'"/>
    </xsl:call-template>
  </xsl:template>

  <xsl:template match="section">
    <xsl:text>.SS "</xsl:text>
    <xsl:call-template name="quoted"><xsl:with-param name="s" select="@title"/></xsl:call-template>
    <xsl:text>"&#10;</xsl:text>
    <xsl:apply-templates/>
  </xsl:template>

  <!-- A titled part of an entry's prose is no section of the page. -->
  <xsl:template match="section[ancestor::function or ancestor::environment]">
    <xsl:text>.PP&#10;\&amp;\fI</xsl:text>
    <xsl:call-template name="escape"><xsl:with-param name="s" select="@title"/></xsl:call-template>
    <xsl:text>\fR&#10;</xsl:text>
    <xsl:apply-templates/>
  </xsl:template>

  <xsl:template match="function | environment">
    <xsl:text>.SS "</xsl:text>
    <xsl:if test="self::environment">address </xsl:if>
    <xsl:value-of select="@name"/>
    <xsl:text>"&#10;</xsl:text>
    <xsl:for-each select="syntax">
      <xsl:text>.PP&#10;\&amp;\fB</xsl:text>
      <xsl:call-template name="escape"><xsl:with-param name="s" select="."/></xsl:call-template>
      <xsl:text>\fR&#10;</xsl:text>
    </xsl:for-each>
    <xsl:apply-templates select="description/*"/>
    <xsl:if test="args">
      <xsl:call-template name="label"><xsl:with-param name="s" select="'Arguments'"/></xsl:call-template>
      <xsl:for-each select="args/arg">
        <xsl:text>.TP&#10;\&amp;\fI</xsl:text>
        <xsl:call-template name="escape"><xsl:with-param name="s" select="@name"/></xsl:call-template>
        <xsl:text>\fR&#10;\&amp;</xsl:text>
        <xsl:call-template name="item-body"/>
      </xsl:for-each>
      <xsl:text>.PP&#10;</xsl:text>
    </xsl:if>
    <xsl:for-each select="result">
      <xsl:call-template name="label"><xsl:with-param name="s" select="'Result'"/></xsl:call-template>
      <xsl:apply-templates/>
    </xsl:for-each>
    <xsl:for-each select="errors">
      <xsl:call-template name="label"><xsl:with-param name="s" select="'Incorrect calls'"/></xsl:call-template>
      <xsl:apply-templates/>
    </xsl:for-each>
    <xsl:for-each select="notes">
      <xsl:call-template name="label"><xsl:with-param name="s" select="'Notes'"/></xsl:call-template>
      <xsl:apply-templates/>
    </xsl:for-each>
    <xsl:apply-templates select="example"/>
  </xsl:template>

  <!-- An entry's example, or a section's. -->
  <xsl:template match="example">
    <xsl:call-template name="label"><xsl:with-param name="s" select="'Example'"/></xsl:call-template>
    <xsl:call-template name="lines"><xsl:with-param name="s"><xsl:call-template name="unwrap"><xsl:with-param name="s" select="code"/></xsl:call-template></xsl:with-param></xsl:call-template>
    <xsl:choose>
      <xsl:when test="@run = 'no'">
        <xsl:text>.PP&#10;\&amp;(Not run by the suite: </xsl:text>
        <xsl:call-template name="escape"><xsl:with-param name="s" select="@why"/></xsl:call-template>
        <xsl:text>)&#10;</xsl:text>
      </xsl:when>
      <xsl:otherwise>
        <xsl:text>.PP&#10;prints:&#10;</xsl:text>
        <xsl:call-template name="lines"><xsl:with-param name="s"><xsl:call-template name="unwrap"><xsl:with-param name="s" select="output"/></xsl:call-template></xsl:with-param></xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="label">
    <xsl:param name="s"/>
    <xsl:text>.PP&#10;\fB</xsl:text><xsl:value-of select="$s"/><xsl:text>\fR&#10;</xsl:text>
  </xsl:template>

  <xsl:template match="p">
    <xsl:text>.PP&#10;\&amp;</xsl:text><xsl:apply-templates/><xsl:text>&#10;</xsl:text>
  </xsl:template>

  <xsl:template match="pre">
    <xsl:call-template name="lines"><xsl:with-param name="s" select="."/></xsl:call-template>
  </xsl:template>

  <xsl:template match="list">
    <xsl:for-each select="item">
      <xsl:choose>
        <xsl:when test="../@type = 'ordered'">
          <xsl:text>.IP </xsl:text><xsl:value-of select="position()"/><xsl:text>. 4&#10;\&amp;</xsl:text>
        </xsl:when>
        <xsl:otherwise><xsl:text>.IP \(bu 2&#10;\&amp;</xsl:text></xsl:otherwise>
      </xsl:choose>
      <xsl:call-template name="item-body"/>
    </xsl:for-each>
    <xsl:if test="not(ancestor::item or ancestor::arg)"><xsl:text>.PP&#10;</xsl:text></xsl:if>
  </xsl:template>

  <!-- An item's text runs on the line after its macro; blocks inside it
       are indented one level further. -->
  <xsl:template name="item-body">
    <xsl:for-each select="node()">
      <xsl:choose>
        <xsl:when test="self::p or self::list or self::table or self::pre">
          <xsl:if test="position() = 1"><xsl:text>&#10;</xsl:text></xsl:if>
          <xsl:text>.RS&#10;</xsl:text>
          <xsl:apply-templates select="."/>
          <xsl:text>.RE&#10;</xsl:text>
        </xsl:when>
        <xsl:otherwise>
          <xsl:apply-templates select="."/>
          <xsl:if test="following-sibling::node()[1][self::p or self::list or self::table or self::pre]">
            <xsl:text>&#10;</xsl:text>
          </xsl:if>
        </xsl:otherwise>
      </xsl:choose>
    </xsl:for-each>
    <xsl:if test="not(node()[last()][self::p or self::list or self::table or self::pre])">
      <xsl:text>&#10;</xsl:text>
    </xsl:if>
  </xsl:template>

  <!-- A table row reads as a tagged paragraph: the first cell, then the
       others under it, each with its column's heading. -->
  <xsl:template match="table">
    <xsl:variable name="head" select="tr[1]"/>
    <xsl:for-each select="tr[position() > 1]">
      <xsl:text>.TP&#10;\&amp;</xsl:text>
      <xsl:apply-templates select="*[1]/node()"/>
      <xsl:text>&#10;\&amp;</xsl:text>
      <xsl:for-each select="*[position() > 1]">
        <xsl:variable name="column" select="position() + 1"/>
        <xsl:if test="position() > 1"><xsl:text>; </xsl:text></xsl:if>
        <xsl:if test="count(../../tr[1]/*) > 2 and normalize-space($head/*[$column]) != ''">
          <xsl:apply-templates select="$head/*[$column]/node()"/><xsl:text>: </xsl:text>
        </xsl:if>
        <xsl:apply-templates/>
      </xsl:for-each>
      <xsl:text>&#10;</xsl:text>
    </xsl:for-each>
    <xsl:if test="not(ancestor::item or ancestor::arg)"><xsl:text>.PP&#10;</xsl:text></xsl:if>
  </xsl:template>

  <xsl:template match="code">
    <xsl:text>\fB</xsl:text>
    <xsl:call-template name="escape"><xsl:with-param name="s" select="."/></xsl:call-template>
    <xsl:text>\fR</xsl:text>
  </xsl:template>
  <xsl:template match="em"><xsl:text>\fI</xsl:text><xsl:apply-templates/><xsl:text>\fR</xsl:text></xsl:template>
  <xsl:template match="b"><xsl:text>\fB</xsl:text><xsl:apply-templates/><xsl:text>\fR</xsl:text></xsl:template>
  <xsl:template match="link">
    <xsl:choose>
      <xsl:when test="node()"><xsl:apply-templates/></xsl:when>
      <xsl:otherwise>
        <xsl:text>\fI</xsl:text>
        <xsl:call-template name="link-title"/>
        <xsl:text>\fR</xsl:text>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- Prose text: line breaks become blanks, so a paragraph stays one line.
       Blank text between blocks is layout of the source and goes. -->
  <xsl:template match="text()">
    <xsl:variable name="inline" select="'|code|em|b|link|'"/>
    <xsl:if test="normalize-space(.) != '' or
                  (contains($inline, concat('|', name(preceding-sibling::*[1]), '|')) and preceding-sibling::node()[1][self::*] and
                   contains($inline, concat('|', name(following-sibling::*[1]), '|')) and following-sibling::node()[1][self::*])">
    <xsl:call-template name="escape">
      <xsl:with-param name="s" select="translate(., '&#10;', ' ')"/>
    </xsl:call-template>
    </xsl:if>
  </xsl:template>

  <!-- Preformatted lines, each guarded against reading as a request. -->
  <xsl:template name="lines">
    <xsl:param name="s"/>
    <xsl:text>.PP&#10;.RS 4&#10;.nf&#10;</xsl:text>
    <xsl:call-template name="each-line">
      <xsl:with-param name="s">
        <xsl:call-template name="escape"><xsl:with-param name="s" select="$s"/></xsl:call-template>
      </xsl:with-param>
    </xsl:call-template>
    <xsl:text>.fi&#10;.RE&#10;</xsl:text>
  </xsl:template>

  <xsl:template name="each-line">
    <xsl:param name="s"/>
    <xsl:choose>
      <xsl:when test="contains($s, $nl)">
        <xsl:text>\&amp;</xsl:text><xsl:value-of select="substring-before($s, $nl)"/><xsl:text>&#10;</xsl:text>
        <xsl:call-template name="each-line"><xsl:with-param name="s" select="substring-after($s, $nl)"/></xsl:call-template>
      </xsl:when>
      <xsl:when test="$s != ''">
        <xsl:text>\&amp;</xsl:text><xsl:value-of select="$s"/><xsl:text>&#10;</xsl:text>
      </xsl:when>
    </xsl:choose>
  </xsl:template>

  <!-- A backslash is roff's escape character; it is written as \e. -->
  <xsl:template name="escape">
    <xsl:param name="s"/>
    <xsl:call-template name="replace">
      <xsl:with-param name="s" select="$s"/>
      <xsl:with-param name="from" select="'\'"/>
      <xsl:with-param name="to" select="'\e'"/>
    </xsl:call-template>
  </xsl:template>

  <xsl:template name="replace">
    <xsl:param name="s"/>
    <xsl:param name="from"/>
    <xsl:param name="to"/>
    <xsl:choose>
      <xsl:when test="contains($s, $from)">
        <xsl:value-of select="substring-before($s, $from)"/>
        <xsl:value-of select="$to"/>
        <xsl:call-template name="replace">
          <xsl:with-param name="s" select="substring-after($s, $from)"/>
          <xsl:with-param name="from" select="$from"/>
          <xsl:with-param name="to" select="$to"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$s"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- A link's text, when it has none: what it points to, an entry's name,
       a section's title or the module's title. -->
  <xsl:template name="link-title">
    <xsl:variable name="module" select="document(concat($src, '/', @module, '.xml'))/module"/>
    <xsl:variable name="target" select="$module//*[(self::function or self::environment) and @name = current()/@to] | $module//section[@id = current()/@to]"/>
    <xsl:choose>
      <xsl:when test="$target/self::environment">the <xsl:value-of select="$target/@name"/> environment</xsl:when>
      <xsl:when test="$target/self::function"><xsl:value-of select="$target/@name"/></xsl:when>
      <xsl:when test="$target"><xsl:value-of select="$target/@title"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="$module/@title"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- Example code and output start and end with a line feed in the source. -->
  <xsl:template name="unwrap">
    <xsl:param name="s"/>
    <xsl:variable name="head" select="substring($s, 1 + number(starts-with($s, '&#10;')))"/>
    <xsl:choose>
      <xsl:when test="substring($head, string-length($head)) = '&#10;'">
        <xsl:value-of select="substring($head, 1, string-length($head) - 1)"/>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$head"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
